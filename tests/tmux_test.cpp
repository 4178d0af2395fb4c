// The real program in a second terminal emulator: an 80 x 25 tmux pane.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

#include "tests/support/eventually.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;

// Starts the built program in a detached tmux session, sends it keys and compares rows of the pane
// with the expected text. The tmux server listens on a socket named after the test's process id,
// which keeps it apart from a user's own server. Since the program draws in its own time, a polled
// row comes first after each start or key, and the other rows are read once it matches.
std::string run(const std::string& command) { return test_support::output_of(command + " 2>&1"); }

class Tmux : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell prints nothing for a command it cannot find. Skipping here leaves socket_
        // empty, so TearDown has no server to kill.
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed: this test needs it";
        socket_ = "tarvosian-test-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) run(tmux("kill-server"));
    }
    std::string tmux(const std::string& arguments) const { return "tmux -L " + socket_ + " -f /dev/null " + arguments; }
    std::string pane_text() const { return run(tmux("capture-pane -p -t main")); }
    // Rows count from 1, so row 3 starts after the second newline. A row past the end of the text
    // gives an empty string.
    std::string pane_row(int row) const {
        const std::string text = pane_text();
        std::size_t start = 0;
        for (int r = 1; r < row && start != std::string::npos; ++r) {
            start = text.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return {};
        return text.substr(start, text.find('\n', start) - start);
    }
    bool wait_for_row(int row, const std::string& text) const {
        return test_support::eventually([&] { return pane_row(row) == text; }, 5s, 50ms);
    }

    std::string socket_;
};

TEST_F(Tmux, MainScreenRollAndClosingScreen) {
    // The shell writes the exit status where the program left the cursor.
    run(tmux(std::string("new-session -d -s main -x 80 -y 25 '") + TARVOSIAN_BINARY + "; echo status $?; sleep 60'"));

    ASSERT_TRUE(wait_for_row(22, "                             Roll which die:")) << pane_text();
    EXPECT_EQ(pane_row(3), "                         TARVOSIAN");
    EXPECT_EQ(pane_row(4).substr(0, 15), "   Modifier:  0");
    EXPECT_EQ(pane_row(17), "[8] - Roll 1d100   [I] - Roll 2d100    [K] - Roll 3d100    [,] - Roll 4d100");

    run(tmux("send-keys -t main e"));
    EXPECT_TRUE(wait_for_row(8, "                               ROLL 2d6:  9")) << pane_text();
    // Ctrl+C must arrive as a key: had it ended the program by a signal, the shell would not
    // report status 0 below.
    run(tmux("send-keys -t main + Up C-c"));
    EXPECT_TRUE(wait_for_row(4, "   Modifier:  1             by Tolvenmar Software")) << pane_text();
    EXPECT_EQ(pane_row(8), "");

    run(tmux("send-keys -t main /"));
    ASSERT_TRUE(wait_for_row(18, "status 0")) << pane_text();
    EXPECT_EQ(pane_row(3), "         Thanks for using another Tolvenmar Software product!");
    EXPECT_EQ(pane_row(14), "                Be sure to call our Bulletin Boards!");
    EXPECT_EQ(pane_row(16).substr(27, 28), "-   Up to 9600 baud HST    (");
    EXPECT_EQ(pane_row(17).substr(27, 28), "-   Up to 9600 baud HST    (");
    for (const int row : {1, 2, 4, 8, 13, 15, 19, 22, 25}) EXPECT_EQ(pane_row(row), "") << "row " << row;
}

}  // namespace
}  // namespace tarvosian
