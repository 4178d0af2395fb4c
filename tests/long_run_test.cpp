// The modifier's whole range: 2^24 + 1 presses from a file, then the end of
// the input. The last "+" finds the modifier at 2^24, where it stays.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/support/keys.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

std::string modifier_line_after(char key, long count) {
    const std::string keys_path = test_support::write_key_file(std::string(1, key), count);
    int status = -1;
    const std::string output = test_support::output_of(std::string(TARVOSIAN_BINARY) + " < " + keys_path, &status);
    (void)std::remove(keys_path.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    test_support::VirtualTerminal terminal;
    terminal.feed(output);
    return terminal.row_text(4);
}

TEST(LongRun, RaisingStopsAtTwoToTheTwentyFour) {
    EXPECT_EQ(modifier_line_after('+', 16777217).substr(0, 26), "   Modifier:  1.677722E+07");
}

TEST(LongRun, LoweringStopsAtMinusTwoToTheTwentyFour) {
    EXPECT_EQ(modifier_line_after('-', 16777217).substr(0, 26), "   Modifier: -1.677722E+07");
}

}  // namespace
}  // namespace tarvosian
