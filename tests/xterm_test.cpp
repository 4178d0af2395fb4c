// The real program in a real xterm on a private X server (Xvfb), driven by
// X key events (xdotool), so that xterm itself turns each key into what it
// sends. xterm logs every byte the program writes; the log, replayed in
// libvterm, must show the program's own model of the screen for the keys it
// should have taken. A screenshot shows what xterm really drew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/bytes_read.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/pty_session.hpp"
#include "tests/support/recording_console.hpp"
#include "tests/support/virtual_terminal.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::difference;
using test_support::eventually;
using test_support::output_of;
using test_support::screen_after;
using test_support::VirtualTerminal;

namespace fs = std::filesystem;

constexpr auto StartTimeout = 60s;  // a loaded machine starts an X server and xterm slowly
constexpr auto StepTimeout = 20s;

bool have_command(const std::string& name) { return !output_of("command -v " + name + " 2>/dev/null").empty(); }

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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
    for (int fd = 3; fd < 256; ++fd) {
        if (fd != keep_fd) ::close(fd);
    }
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
}

void end_group(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    if (!eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5s)) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// A screenshot as 8-bit RGB.
struct Image {
    int width = 0;
    int height = 0;
    std::string pixels;
    struct Rgb {
        int r, g, b;
    };
    Rgb at(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
};

// Reads a binary PPM (P6, maximum 255).
std::optional<Image> parse_ppm(const std::string& data) {
    std::size_t position = 0;
    auto token = [&]() -> std::string {
        while (position < data.size()) {
            if (data[position] == '#') {
                while (position < data.size() && data[position] != '\n') ++position;
            } else if (std::isspace(static_cast<unsigned char>(data[position])) != 0) {
                ++position;
            } else {
                break;
            }
        }
        const std::size_t start = position;
        while (position < data.size() && std::isspace(static_cast<unsigned char>(data[position])) == 0) ++position;
        return data.substr(start, position - start);
    };
    if (token() != "P6") return std::nullopt;
    Image image;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (token() != "255" || image.width <= 0 || image.height <= 0) return std::nullopt;
    ++position;  // the one blank after the header
    const std::size_t size = 3 * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (data.size() < position + size) return std::nullopt;
    image.pixels = data.substr(position, size);
    return image;
}

// xterm's default font is 6 x 13 pixels; the cells are found from the window
// size and the internal border, which the test sets.
constexpr int InternalBorder = 2;

struct CellPixels {
    int x0, y0, width, height;
    // Pixel (x, y) of the cell at `row`, `column`, counted from the cell's top left.
    Image::Rgb at(const Image& image, int row, int column, int x, int y) const {
        return image.at(x0 + (column - 1) * width + x, y0 + (row - 1) * height + y);
    }
};

std::optional<CellPixels> cell_size(const Image& image) {
    const int width = image.width - 2 * InternalBorder;
    const int height = image.height - 2 * InternalBorder;
    if (width <= 0 || height <= 0 || width % ScreenColumns != 0 || height % ScreenRows != 0) return std::nullopt;
    return CellPixels{InternalBorder, InternalBorder, width / ScreenColumns, height / ScreenRows};
}

bool is_black(Image::Rgb pixel) { return pixel.r <= 16 && pixel.g <= 16 && pixel.b <= 16; }

// The number of different colours in a cell: a drawn character shows at least two.
int colours_in_cell(const Image& image, const CellPixels& cells, int row, int column) {
    std::vector<int> seen;
    for (int y = 0; y < cells.height; ++y) {
        for (int x = 0; x < cells.width; ++x) {
            const Image::Rgb p = cells.at(image, row, column, x, y);
            const int packed = (p.r << 16) | (p.g << 8) | p.b;
            if (std::find(seen.begin(), seen.end(), packed) == seen.end()) seen.push_back(packed);
        }
    }
    return static_cast<int>(seen.size());
}

// Every cell with a character of the model shows one, in the screenshot.
bool shows_all_characters(const Image& image, const CellPixels& cells, const ScreenModel& model) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (model.cell(row, column).character != ' ' && colours_in_cell(image, cells, row, column) < 2) {
                return false;
            }
        }
    }
    return true;
}

// The blank cells of the model with a pixel that is not black in the
// screenshot, counted and the first described; "" when there is none.
std::string blanks_not_black(const Image& image, const CellPixels& cells, const ScreenModel& model) {
    int count = 0;
    std::string first;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (model.cell(row, column).character != ' ') continue;
            std::optional<Image::Rgb> stray;
            for (int y = 0; y < cells.height && !stray; ++y) {
                for (int x = 0; x < cells.width && !stray; ++x) {
                    const Image::Rgb p = cells.at(image, row, column, x, y);
                    if (!is_black(p)) stray = p;
                }
            }
            if (!stray) continue;
            if (count++ == 0) {
                first = "row " + std::to_string(row) + " column " + std::to_string(column) + " shows (" +
                        std::to_string(stray->r) + "," + std::to_string(stray->g) + "," + std::to_string(stray->b) +
                        ")";
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " blank cells are not black; " + first;
}

// A private X server with one xterm that runs a command under a wrapper. The
// wrapper writes the window's id, the program's process id, the terminal's
// modes (stty -g) before and after, and the exit status into a scratch folder.
class XtermSession : public ::testing::Test {
protected:
    void SetUp() override {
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

    void TearDown() override {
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
    void start_display() {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        xvfb_ =
            spawn({"Xvfb", "-displayfd", std::to_string(report[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                  {}, report[1], folder_ / "xvfb.log");
        ::close(report[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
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

    // Starts xterm, 80 x 25, with `command` under the wrapper.
    void start_xterm(const std::vector<std::string>& command, const std::vector<std::string>& resources,
                     const std::vector<std::string>& environment = {}) {
        const fs::path wrapper = folder_ / "run.sh";
        std::ofstream(wrapper)
            << "dir=$1; shift\n"
               "echo \"$WINDOWID\" > \"$dir/window.new\" && mv \"$dir/window.new\" \"$dir/window\"\n"
               "stty -g > \"$dir/modes-before\"\n"
               "sh -c 'echo $$ > \"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' \"$dir/pid\" \"$@\"\n"
               "status=$?\n"
               "stty -g > \"$dir/modes-after\"\n"
               "echo $status > \"$dir/status.new\" && mv \"$dir/status.new\" \"$dir/status\"\n";
        std::vector<std::string> arguments = {"xterm", "-geometry", "80x25",
                                              "-l",    "-lf",       (folder_ / "output").string()};
        for (const std::string& resource : resources) {
            arguments.push_back("-xrm");
            arguments.push_back(resource);
        }
        arguments.push_back("-xrm");
        arguments.push_back("XTerm*internalBorder: " + std::to_string(InternalBorder));
        for (const std::string& part :
             {std::string("-e"), std::string("/bin/sh"), wrapper.string(), folder_.string()}) {
            arguments.push_back(part);
        }
        arguments.insert(arguments.end(), command.begin(), command.end());
        std::vector<std::string> settings = {"DISPLAY=" + display_, "LC_ALL=C.UTF-8", "STY", "TMUX", "WINDOWID"};
        settings.insert(settings.end(), environment.begin(), environment.end());
        xterm_ = spawn(arguments, settings, -1, folder_ / "xterm.log");

        ASSERT_TRUE(
            eventually([&] { return fs::exists(folder_ / "window") && fs::exists(folder_ / "pid"); }, StartTimeout))
            << "xterm did not start: " << file_text(folder_ / "xterm.log");
        window_ = file_text(folder_ / "window");
        window_.erase(window_.find_last_not_of("\n ") + 1);
        program_ = std::atoi(file_text(folder_ / "pid").c_str());
        ASSERT_FALSE(window_.empty());
        ASSERT_GT(program_, 0);
        if (!eventually([&] { return fs::exists(folder_ / "output"); }, StepTimeout)) {
            GTEST_SKIP() << "this xterm writes no log (-l): the test reads what the program wrote from it";
        }
        // The window may not be mapped yet: focus it until it has the focus.
        ASSERT_TRUE(eventually(
            [&] {
                x("windowfocus " + window_);
                return x("getwindowfocus").find(window_) == 0;
            },
            StepTimeout))
            << "the xterm window does not get the keyboard focus";
    }

    // An xdotool command on the private display.
    std::string x(const std::string& arguments) const {
        return output_of("DISPLAY=" + display_ + " xdotool " + arguments + " 2>&1");
    }

    // What the program wrote so far, replayed in a fresh emulator.
    void replay(VirtualTerminal& terminal) {
        const std::string bytes = file_text(folder_ / "output");
        if (bytes.size() > replayed_) terminal.feed(std::string_view(bytes).substr(replayed_));
        replayed_ = bytes.size();
    }

    bool wait_for_screen(VirtualTerminal& terminal, const ScreenModel& expected) {
        return eventually(
            [&] {
                replay(terminal);
                return difference(terminal, expected).empty();
            },
            StepTimeout);
    }

    std::optional<Image> screenshot() const {
        return parse_ppm(
            output_of("import -display " + display_ + " -depth 8 -window " + window_ + " ppm:- 2>/dev/null"));
    }

    // Waits until xterm has drawn every character of `model`, then expects
    // every blank cell of it black.
    void expect_blanks_black(const ScreenModel& model) {
        std::optional<Image> image;
        std::optional<CellPixels> cells;
        const bool drawn = eventually(
            [&] {
                image = screenshot();
                if (!image) return false;
                cells = cell_size(*image);
                return cells && shows_all_characters(*image, *cells, model);
            },
            StepTimeout);
        ASSERT_TRUE(image) << "no screenshot of window " << window_;
        ASSERT_TRUE(cells) << "the window is " << image->width << " x " << image->height
                           << " pixels: not 80 x 25 cells and the border";
        ASSERT_TRUE(drawn) << "the screenshot never showed every character of the screen";
        EXPECT_EQ(blanks_not_black(*image, *cells, model), "");
    }

    bool wait_for_end() {
        return eventually([&] { return fs::exists(folder_ / "status"); }, StepTimeout);
    }

    fs::path folder_;
    std::string display_;
    std::string window_;
    pid_t program_ = -1;
    pid_t xvfb_ = -1;
    pid_t xterm_ = -1;
    std::size_t replayed_ = 0;
    fs::path screen_sockets_;  // a GNU screen session to end
};

// One step of typing: X key events (xdotool key names) and the keys the
// program must take from what xterm sends for them.
struct KeyRow {
    std::vector<std::string> presses;
    std::string keys;
    const char* what;
    char roll = 0;  // the roll key after it; 0 for the next of a list
};

const std::string Zero(1, '\0');

// Each row's keys are followed, 30 ms after the program has read them, by a
// roll key, whose result must appear: no key is lost and none appears from
// nowhere, since every roll draws from the one random sequence.
TEST_F(XtermSession, KeysTypedAsXKeyEvents) {
    // Alt sends Escape and the key in one write, as most emulators do.
    start_xterm({TARVOSIAN_BINARY}, {"XTerm*metaSendsEscape: true"});
    if (HasFatalFailure()) return;
    if (test_support::bytes_read_by(program_) < 0) {
        GTEST_SKIP() << "/proc/<pid>/io is not there: this test needs it to time its keys";
    }
    VirtualTerminal terminal;
    std::string keys;
    ASSERT_TRUE(wait_for_screen(terminal, screen_after(keys))) << terminal.text();

    const KeyRow rows[] = {
        {{"F1"}, Zero, "F1"},
        {{"F5"}, Zero, "F5"},
        {{"F12"}, Zero, "F12"},
        {{"shift+F1"}, Zero, "Shift+F1"},
        {{"ctrl+F5"}, Zero, "Ctrl+F5"},
        {{"alt+F12"}, Zero, "Alt+F12"},
        {{"shift+F12"}, Zero, "Shift+F12"},
        {{"ctrl+F1"}, Zero, "Ctrl+F1"},
        {{"alt+F5"}, Zero, "Alt+F5"},
        {{"ctrl+Left"}, Zero, "Ctrl+Left"},
        {{"ctrl+Right"}, Zero, "Ctrl+Right"},
        {{"ctrl+Up"}, "", "Ctrl+Up gives nothing"},
        {{"ctrl+Home"}, Zero, "Ctrl+Home"},
        {{"Up"}, Zero, "Up"},
        {{"Home"}, Zero, "Home"},
        {{"End"}, Zero, "End"},
        {{"Prior"}, Zero, "Page Up"},
        {{"Next"}, Zero, "Page Down"},
        {{"Insert"}, Zero, "Insert"},
        {{"Delete"}, Zero, "Delete"},
        {{"shift+Tab"}, Zero, "Shift+Tab"},
        {{"KP_End"}, Zero, "keypad 1, NumLock off"},
        {{"KP_Up"}, Zero, "keypad 8, NumLock off"},
        {{"KP_Begin"}, "", "keypad 5, NumLock off: nothing"},
        {{"KP_Prior"}, Zero, "keypad 9, NumLock off"},
        {{"KP_Insert"}, Zero, "keypad 0, NumLock off"},
        {{"KP_Delete"}, Zero, "keypad point, NumLock off"},
        {{"Num_Lock", "KP_End"}, "1", "keypad 1, NumLock on, rolls 1d3"},
        {{"KP_Begin"}, "5", "keypad 5, NumLock on, rolls 1d15"},
        {{"KP_Prior"}, "9", "keypad 9, NumLock on"},
        {{"KP_Insert"}, "0", "keypad 0, NumLock on"},
        {{"KP_Delete"}, ".", "keypad point, NumLock on"},
        {{"KP_Add"}, "+", "keypad plus raises the modifier"},
        {{"KP_Subtract"}, "-", "keypad minus lowers it"},
        {{"KP_Enter"}, "\r", "keypad Enter"},
        {{"Num_Lock", "KP_End"}, Zero, "keypad 1, NumLock off again"},
        {{"alt+e"}, Zero, "Alt+e rolls nothing"},
        {{"alt+1"}, Zero, "Alt+1"},
        {{"alt+period"}, "", "Alt with punctuation gives nothing"},
        {{"ctrl+c"}, "\x03", "Ctrl+C"},
        {{"ctrl+z"}, "\x1a", "Ctrl+Z"},
        {{"ctrl+backslash"}, "\x1c", "Ctrl+\\"},
        {{"ctrl+s"}, "\x13", "Ctrl+S"},
        {{"Escape"}, "\x1b", "Escape, then a roll key"},
        {{"Escape"}, "\x1b", "Escape, then e", 'e'},
        {{"Escape", "Escape"}, "\x1b\x1b", "Escape twice, then a roll key"},
        {{"eacute"}, "\xe9", "a Latin-1 letter"},
        {{"Return"}, "\r", "Enter"},
        {{"BackSpace"}, "\b", "Backspace"},
        {{"Tab"}, "\t", "Tab"},
    };
    const std::string roll_keys = "qwertyuiasdfghjkzxcvbnm12345678";
    std::size_t next_roll = 0;
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& press : row.presses) {
            if (press == "Num_Lock") {  // a lock key sends nothing
                x("key Num_Lock");
                continue;
            }
            const long long before = test_support::bytes_read_by(program_);
            const std::string said = x("key " + press);
            ASSERT_TRUE(test_support::wait_until_read(program_, before + 1, StepTimeout))
                << "the program read nothing after " << press << " " << said;
            std::this_thread::sleep_for(30ms);
        }
        const char roll = row.roll != 0 ? row.roll : roll_keys[next_roll++ % roll_keys.size()];
        x(std::string("key ") + roll);
        keys += row.keys + roll;
        const ScreenModel expected = screen_after(keys);
        ASSERT_TRUE(wait_for_screen(terminal, expected))
            << "after the roll key '" << roll << "': " << difference(terminal, expected) << "\n"
            << terminal.text();
    }

    expect_blanks_black(screen_after(keys));

    x("key slash");
    ASSERT_TRUE(wait_for_end()) << "the program did not end after '/'";
    EXPECT_EQ(file_text(folder_ / "status"), "0\n");
    EXPECT_EQ(file_text(folder_ / "modes-after"), file_text(folder_ / "modes-before"));
    const ScreenModel closing = screen_after(keys + "/");
    EXPECT_TRUE(wait_for_screen(terminal, closing)) << difference(terminal, closing);
    EXPECT_TRUE(terminal.cursor_visible());
}

// Same characters as the model, whatever the colours.
bool same_text(const VirtualTerminal& terminal, const ScreenModel& model) {
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = test_support::row_text(model, row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (terminal.row_text(row) != text) return false;
    }
    return true;
}

// GNU screen, by default, erases with the terminal's default background
// (white in a stock xterm) unless told to use the current one.
TEST_F(XtermSession, BlankCellsInsideGnuScreenAreBlack) {
    if (!have_command("screen")) GTEST_SKIP() << "GNU screen is not installed: this test needs it";
    const fs::path sockets = folder_ / "screen";
    fs::create_directory(sockets);
    fs::permissions(sockets, fs::perms::owner_all);
    // No start-up page, no login record (a message line otherwise), and the
    // session ends with its window: none of these changes what is drawn.
    std::ofstream(folder_ / "screenrc") << "startup_message off\ndeflogin off\nautodetach off\n";
    screen_sockets_ = sockets;
    start_xterm({"screen", "-S", "tarvosian", "-c", (folder_ / "screenrc").string(), TARVOSIAN_BINARY}, {},
                {"SCREENDIR=" + sockets.string()});
    if (HasFatalFailure()) return;

    VirtualTerminal terminal;
    const ScreenModel main_screen = screen_after("");
    ASSERT_TRUE(eventually(
        [&] {
            replay(terminal);
            return same_text(terminal, main_screen);
        },
        StepTimeout))
        << terminal.text();
    expect_blanks_black(main_screen);

    x("key slash");
    ASSERT_TRUE(wait_for_end()) << "screen did not end after '/'";
    EXPECT_EQ(file_text(folder_ / "modes-after"), file_text(folder_ / "modes-before"));
}

}  // namespace
}  // namespace tarvosian
