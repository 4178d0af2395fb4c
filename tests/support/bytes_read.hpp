#pragma once
// How many bytes a process has taken in with read calls, from /proc: a test
// that types keys with a pause between them waits until the program has read
// the first ones, so that the pause falls between two reads of the program.

#include <chrono>
#include <fstream>
#include <string>
#include <sys/types.h>

#include "tests/support/eventually.hpp"

namespace tarvosian::test_support {

// -1 when the process is gone or /proc cannot tell.
inline long long bytes_read_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return -1;
}

// Waits until the process has read at least `count` bytes in all; false on timeout.
inline bool wait_until_read(pid_t pid, long long count,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    return eventually([&] { return bytes_read_by(pid) >= count; }, timeout, std::chrono::milliseconds(1));
}

}  // namespace tarvosian::test_support
