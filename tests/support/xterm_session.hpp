#pragma once
// A private X server (Xvfb) with one xterm that runs a command under a
// wrapper, for the tests that drive the program with X key events (xdotool).
// xterm logs every byte the program writes; the wrapper writes the window's
// id, the program's process id, the terminal's modes (stty -g) before and
// after, and the exit status into a scratch folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "console/screen.hpp"
#include "tests/support/screenshot.hpp"
#include "tests/support/virtual_terminal.hpp"

namespace tarvosian::test_support {

using namespace std::chrono_literals;

inline constexpr auto XtermStartTimeout = 60s;  // a loaded machine starts an X server and xterm slowly
inline constexpr auto XtermStepTimeout = 20s;

bool have_command(const std::string& name);
std::string file_text(const std::filesystem::path& path);

class XtermSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts xterm, 80 x 25, with `command` under the wrapper.
    void start_xterm(const std::vector<std::string>& command, const std::vector<std::string>& resources,
                     const std::vector<std::string>& environment = {});
    // An xdotool command on the private display.
    std::string x(const std::string& arguments) const;
    // What the program wrote so far, replayed in a fresh emulator.
    void replay(VirtualTerminal& terminal);
    bool wait_for_screen(VirtualTerminal& terminal, const ScreenModel& expected);
    std::optional<Image> screenshot() const;
    // Waits until xterm has drawn every character of `model`, then expects
    // every blank cell of it black.
    void expect_blanks_black(const ScreenModel& model);
    // Waits for the wrapper to write the exit status; false on timeout.
    bool wait_for_end();

    std::filesystem::path folder_;
    std::string window_;
    pid_t program_ = -1;
    std::filesystem::path screen_sockets_;  // a GNU screen session to end

private:
    void start_display();

    std::string display_;
    pid_t xvfb_ = -1;
    pid_t xterm_ = -1;
    std::size_t replayed_ = 0;
};

}  // namespace tarvosian::test_support
