/*
 * Runs a program in a real xterm on a private X server, so that tests can press keys and check
 * both the bytes written and the pixels drawn. SetUp() makes a scratch folder and starts the
 * display; start_xterm() then runs the command under a shell wrapper, which reports to the test
 * through files in that folder. replay() feeds the logged output to an emulator, while
 * screenshot() takes the pixels. TearDown() ends the process groups before it deletes the folder.
 */
#include "tests/support/xterm_session.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/eventually.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian::test_support {

namespace fs = std::filesystem;

namespace {

// xterm's default font is 6 x 13 pixels; the cells are found from the window
// size and the internal border, which the session sets.
constexpr int InternalBorder = 2;

// Makes text one shell word. A quote cannot be escaped inside single quotes, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Starts `command` (searched in PATH) in a process group of its own, its
// output to `log`, with the environment changed by `environment`: NAME=VALUE
// sets, a bare NAME unsets.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment, int keep_fd = -1,
            const fs::path& log = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const std::string& setting : environment) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos) {
            ::unsetenv(setting.c_str());
        } else {
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    ::setpgid(0, 0);  // its own group, so that nothing it starts outlives the test
    std::FILE* sink = std::fopen(log.c_str(), "w");
    if (sink != nullptr) {
        ::dup2(::fileno(sink), STDOUT_FILENO);
        ::dup2(::fileno(sink), STDERR_FILENO);
    }
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
    // Descriptors inherited from the test would stay open in the new program. keep_fd keeps its
    // number, as Xvfb is told that number on its command line; the default -1 spares none of this
    // range.
    for (int fd = 3; fd < 256; ++fd) {
        if (fd != keep_fd) ::close(fd);
    }
    std::vector<char*> arguments = argument_list(command);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
}

// Asks the whole group to end and gives its leader 5 s before the group is killed; the leader is
// reaped either way. The guard matters: a pid of 0 would signal the test's own group, and -1 would
// signal process 1. Setting pid to -1 makes a second call do nothing.
void end_group(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    if (!eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s)) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

}  // namespace

bool have_command(const std::string& name) { return !output_of("command -v " + name + " 2>/dev/null").empty(); }

std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A skip or a fatal failure in here keeps the test body from running, but TearDown() still runs,
// so it has to cope with a folder or display that was never made.
void XtermSession::SetUp() {
    for (const char* command : {"Xvfb", "xterm", "xdotool", "import"}) {
        if (!have_command(command)) {
            GTEST_SKIP() << command << " is not installed: this test needs Xvfb, xterm, xdotool and ImageMagick";
        }
    }
    char folder[] = "/tmp/tarvosian-xterm-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    start_display();
}

void XtermSession::TearDown() {
    // The screen server detaches from xterm's process group, so end_group() would not reach it; it
    // has to be told to quit.
    if (!screen_sockets_.empty()) {
        output_of("SCREENDIR=" + quoted(screen_sockets_.string()) + " screen -S tarvosian -X quit >/dev/null 2>&1");
    }
    end_group(xterm_);
    end_group(xvfb_);
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// Xvfb picks a free display number itself and reports it.
void XtermSession::start_display() {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Xvfb inherits the write end under the number it is given. The test closes its own copy right
    // after, so that read() reports the end of the pipe if the server dies.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(report[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                  {}, report[1], folder_ / "xvfb.log");
    ::close(report[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + XtermStartTimeout;
    // The number may come in pieces and is complete only at its newline. Polling in steps of 100
    // ms lets the deadline be checked while the server is silent.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{report[0], POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t count = ::read(report[0], buffer, sizeof buffer);
        if (count <= 0) break;  // the server ended
        number.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(report[0]);
    if (number.find('\n') == std::string::npos) {
        GTEST_SKIP() << "Xvfb could not open a display here: " << file_text(folder_ / "xvfb.log");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

void XtermSession::start_xterm(const std::vector<std::string>& command, const std::vector<std::string>& resources,
                               const std::vector<std::string>& environment) {
    const fs::path wrapper = folder_ / "run.sh";
    // The files the test waits for are written under another name and moved into place, so one
    // that exists is complete. The inner shell writes its own process id and then becomes the
    // program through exec, which keeps the id.
    std::ofstream(wrapper)
        << "dir=$1; shift\n"
           "echo \"$WINDOWID\" > \"$dir/window.new\" && mv \"$dir/window.new\" \"$dir/window\"\n"
           "stty -g > \"$dir/modes-before\"\n"
           "sh -c 'echo $$ > \"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' \"$dir/pid\" \"$@\"\n"
           "status=$?\n"
           "stty -g > \"$dir/modes-after\"\n"
           "echo $status > \"$dir/status.new\" && mv \"$dir/status.new\" \"$dir/status\"\n";
    std::vector<std::string> arguments = {"xterm", "-geometry", "80x25", "-l", "-lf", (folder_ / "output").string()};
    for (const std::string& resource : resources) {
        arguments.push_back("-xrm");
        arguments.push_back(resource);
    }
    arguments.push_back("-xrm");
    arguments.push_back("XTerm*internalBorder: " + std::to_string(InternalBorder));
    // -e has to be the last option, as xterm takes all that follows for the command. The wrapper
    // shifts the folder off and is left with the tested command.
    for (const std::string& part : {std::string("-e"), std::string("/bin/sh"), wrapper.string(), folder_.string()}) {
        arguments.push_back(part);
    }
    arguments.insert(arguments.end(), command.begin(), command.end());
    // The bare names are unset, so that a screen or tmux around the tests does not show in the
    // program's environment. The caller's settings are applied later and win.
    std::vector<std::string> settings = {"DISPLAY=" + display_, "LC_ALL=C.UTF-8", "STY", "TMUX", "WINDOWID"};
    settings.insert(settings.end(), environment.begin(), environment.end());
    xterm_ = spawn(arguments, settings, -1, folder_ / "xterm.log");

    ASSERT_TRUE(
        eventually([&] { return fs::exists(folder_ / "window") && fs::exists(folder_ / "pid"); }, XtermStartTimeout))
        << "xterm did not start: " << file_text(folder_ / "xterm.log");
    // The id goes into command lines, so its newline is cut. Blanks alone give npos + 1 = 0, which
    // erases everything and fails the check below.
    window_ = file_text(folder_ / "window");
    window_.erase(window_.find_last_not_of("\n ") + 1);
    program_ = std::atoi(file_text(folder_ / "pid").c_str());
    ASSERT_FALSE(window_.empty());
    ASSERT_GT(program_, 0);
    if (!eventually([&] { return fs::exists(folder_ / "output"); }, XtermStepTimeout)) {
        GTEST_SKIP() << "this xterm writes no log (-l): the test reads what the program wrote from it";
    }
    // The window may not be mapped yet: focus it until it has the focus.
    ASSERT_TRUE(eventually(
        [&] {
            x("windowfocus " + window_);
            return x("getwindowfocus").find(window_) == 0;
        },
        XtermStepTimeout))
        << "the xterm window does not get the keyboard focus";
}

std::string XtermSession::x(const std::string& arguments) const {
    return output_of("DISPLAY=" + display_ + " xdotool " + arguments + " 2>&1");
}

// The log is read whole each time, but only the bytes past replayed_ are fed: after 100 bytes, a
// log of 130 feeds 30. The count belongs to the session, so successive calls need the same
// emulator.
void XtermSession::replay(VirtualTerminal& terminal) {
    const std::string bytes = file_text(folder_ / "output");
    if (bytes.size() > replayed_) terminal.feed(std::string_view(bytes).substr(replayed_));
    replayed_ = bytes.size();
}

bool XtermSession::wait_for_screen(VirtualTerminal& terminal, const ScreenModel& expected) {
    return eventually(
        [&] {
            replay(terminal);
            return difference(terminal, expected).empty();
        },
        XtermStepTimeout);
}

std::optional<Image> XtermSession::screenshot() const {
    return parse_ppm(output_of("import -display " + display_ + " -depth 8 -window " + window_ + " ppm:- 2>/dev/null"));
}

// Blanks are judged only once every character shows, since a window not yet drawn says nothing
// about them. image and cells live outside the wait, so that the checks after it can tell which
// step was not reached.
void XtermSession::expect_blanks_black(const ScreenModel& model) {
    std::optional<Image> image;
    std::optional<CellPixels> cells;
    const bool drawn = eventually(
        [&] {
            image = screenshot();
            if (!image) return false;
            cells = cell_size(*image, InternalBorder);
            return cells && shows_all_characters(*image, *cells, model);
        },
        XtermStepTimeout);
    ASSERT_TRUE(image) << "no screenshot of window " << window_;
    ASSERT_TRUE(cells) << "the window is " << image->width << " x " << image->height
                       << " pixels: not 80 x 25 cells and the border";
    ASSERT_TRUE(drawn) << "the screenshot never showed every character of the screen";
    EXPECT_EQ(blanks_not_black(*image, *cells, model), "");
}

// The wrapper writes status last, so once it exists the modes after the run can be read too.
bool XtermSession::wait_for_end() {
    return eventually([&] { return fs::exists(folder_ / "status"); }, XtermStepTimeout);
}

}  // namespace tarvosian::test_support
