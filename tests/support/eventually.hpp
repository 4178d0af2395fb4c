#pragma once
// Polling for a condition that another process or thread brings about.

#include <chrono>
#include <thread>

namespace tarvosian::test_support {

// Polls `done` every `step` until it holds; false when `timeout` passes first.
template <typename Condition>
bool eventually(const Condition& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace tarvosian::test_support
