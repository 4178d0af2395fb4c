// The modifier's whole range: 2^24 + 1 presses from a file, then the end of
// the input. The last "+" finds the modifier at 2^24, where it stays.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

std::string screen_after_many(char key, long count) {
    char keys_path[] = "/tmp/tarvosian-keys-XXXXXX";
    const int keys_fd = ::mkstemp(keys_path);
    EXPECT_GE(keys_fd, 0);
    {
        FILE* keys = ::fdopen(keys_fd, "w");
        const std::string block(1 << 20, key);
        for (long left = count; left > 0; left -= static_cast<long>(block.size())) {
            (void)std::fwrite(block.data(), 1,
                              static_cast<std::size_t>(std::min<long>(left, static_cast<long>(block.size()))), keys);
        }
        (void)std::fclose(keys);
    }
    int status = -1;
    const std::string output = test_support::output_of(std::string(TARVOSIAN_BINARY) + " < " + keys_path, &status);
    (void)std::remove(keys_path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    test_support::VirtualTerminal terminal;
    terminal.feed(output);
    return terminal.row_text(4);
}

TEST(LongRun, RaisingStopsAtTwoToTheTwentyFour) {
    EXPECT_EQ(screen_after_many('+', 16777217).substr(0, 26), "   Modifier:  1.677722E+07");
}

TEST(LongRun, LoweringStopsAtMinusTwoToTheTwentyFour) {
    EXPECT_EQ(screen_after_many('-', 16777217).substr(0, 26), "   Modifier: -1.677722E+07");
}

}  // namespace
}  // namespace tarvosian
