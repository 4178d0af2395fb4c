// The Escape key on a real pseudo-terminal: what the terminal sends in one
// write stays together, while a person's Escape and the next key, which come
// tens of milliseconds apart, are two keys.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "console/vt/key_decoder.hpp"
#include "tests/support/bytes_read.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::difference;
using test_support::PtySession;
using test_support::screen_after;

struct TypingCase {
    // Each write is read by the program before a pause of 30 ms.
    std::vector<std::string> writes;
    // What the program then takes as keys ("" for keys it ignores alone).
    std::string keys;
    const char* what;
};

TEST(EscapeKey, WritesApartAndTogether) {
    const TypingCase cases[] = {
        {{"\x1b"
          "e"},
         "",
         "Alt+e in one write rolls nothing"},
        {{"\x1b", "e"}, "e", "Escape, 30 ms, e: a roll"},
        {{"\x1b\x1b", "e"}, "e", "Escape twice, 30 ms, e: a roll"},
        {{"\x1b", "\x1b", "e"}, "e", "Escape, 30 ms, Escape, 30 ms, e: a roll"},
        {{"\x1b[", "A"}, "", "an arrow split after its introducer: no key leaks"},
        {{"\x1b", "[A"}, "", "an arrow split after its Escape: no key leaks"},
        {{"\x1bO", "P"}, "", "F1 split: no key leaks"},
        {{"\x1b[1;5", "C"}, "", "Ctrl+Right split: no key leaks"},
        {{"\x1b"}, "", "Escape alone gives nothing, after the wait"},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_for_screen(screen_after(""), 10s));
        long long read_so_far = test_support::bytes_read_by(session.pid());
        if (read_so_far < 0) GTEST_SKIP() << "/proc/<pid>/io is not there: this test needs it to time its keys";
        for (const std::string& write : c.writes) {
            session.type(write);
            read_so_far += static_cast<long long>(write.size());
            ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far));
            std::this_thread::sleep_for(30ms);
        }
        if (c.keys.empty()) {
            // Long enough for the whole Escape wait: still nothing shown.
            EXPECT_EQ(session.read_for(3 * EscapeWait), "");
        } else {
            const ScreenModel expected = screen_after(c.keys);
            EXPECT_TRUE(session.wait_for_screen(expected, 10s)) << difference(session.terminal(), expected);
        }
        // The next key is a key of its own, and no roll happened unseen.
        session.type("1");
        const ScreenModel expected = screen_after(c.keys + "1");
        EXPECT_TRUE(session.wait_for_screen(expected, 10s)) << difference(session.terminal(), expected);
        session.type("/");
        EXPECT_NE(session.wait_exit(10s), -1);
    }
}

// The Escape wait runs on its own clock: resizes coming every few
// milliseconds (a window being dragged) neither stretch the burst window nor
// restart the wait.
TEST(EscapeKey, ResizesDoNotRestartTheWait) {
    struct StormCase {
        std::string first;
        std::chrono::milliseconds pause;
        std::string then;
        std::chrono::milliseconds every;
        std::string keys;
        const char* what;
    };
    const StormCase cases[] = {
        {"\x1b", 30ms, "e", 3ms, "e", "Escape, 30 ms, e: a roll"},
        {"\x1b[", 300ms, "A", 16ms, "A", "an unfinished sequence is dropped after its wait: A rolls"},
    };
    for (const StormCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_for_screen(screen_after(""), 10s));
        long long read_so_far = test_support::bytes_read_by(session.pid());
        if (read_so_far < 0) GTEST_SKIP() << "/proc/<pid>/io is not there: this test needs it to time its keys";
        std::atomic<bool> storming = true;
        const pid_t program = session.pid();
        std::thread storm([&] {
            while (storming) {
                ::kill(program, SIGWINCH);
                std::this_thread::sleep_for(c.every);
            }
        });
        session.type(c.first);
        read_so_far += static_cast<long long>(c.first.size());
        ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far));
        session.read_during(c.pause);
        session.type(c.then);
        const ScreenModel expected = screen_after(c.keys);
        EXPECT_TRUE(session.wait_for_screen(expected, 10s)) << difference(session.terminal(), expected);
        storming = false;
        storm.join();
        session.type("/");
        EXPECT_NE(session.wait_exit(10s), -1);
    }
}

}  // namespace
}  // namespace tarvosian
