// The real program on the Linux kernel's own console. A Debian kernel boots in
// QEMU (TCG, no KVM needed) with a small busybox initramfs whose init runs the
// static program on the first virtual console with TERM=linux. Keys are typed
// on the emulated PS/2 keyboard, so the kernel's own keymap turns them into
// bytes; the screen is read from VGA text memory (a character and an attribute
// byte per cell) and the cursor from the CRTC registers, and every cell must
// show the program's own model of the screen after the keys it should have
// taken. The init reports the terminal modes before and after and the exit
// status on the serial line.
//
// scripts/linux-console.sh fetches the kernel and runs this test with
// TARVOSIAN_LINUX_KERNEL naming it; without it the test skips.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/screen.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/pty_session.hpp"
#include "tests/support/words.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::output_of;
using test_support::screen_after;
using test_support::words_of;

namespace fs = std::filesystem;

constexpr auto StepTimeout = 30s;
// Once the characters of a frame are there, its colours come with the same
// write: this only covers a snapshot taken in the middle of it.
constexpr auto ColourTimeout = 1s;
constexpr auto PollStep = 20ms;
// How long an ignored key is given to be heard, wrongly, before the silence
// after it is taken for an answer.
constexpr auto IgnoredKeySettle = 1s;
// How long QEMU holds each key down, and so the time between two keys: the
// Escape key and the key after it come apart, as typed, well beyond the
// program's 5 ms window for an Alt+key's two bytes.
constexpr int HoldMilliseconds = 50;

constexpr int VgaTextMemory = 0xb8000;
constexpr int CrtcIndexPort = 0x3d4;
constexpr int CrtcDataPort = 0x3d5;
constexpr int LightGreyOnBlack = 0x07;
constexpr int Red = 4;

std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the program needs the dynamic loader and shared libraries, which the
// initramfs does not hold: an ELF program header that names an interpreter.
bool needs_loader(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    for (int i = 0; file && i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<Elf64_Off>(i) * header.e_phentsize));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (file && segment.p_type == PT_INTERP) return true;
    }
    return false;
}

// QEMU's machine protocol (QMP) on a Unix socket: one JSON object a line.
class Monitor {
public:
    explicit Monitor(const fs::path& socket_path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path.string();
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for QMP");
        path.copy(address.sun_path, path.size());
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        read_line();  // the greeting
        execute(R"({"execute":"qmp_capabilities"})");
    }
    ~Monitor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Sends one command and returns its reply, skipping the events between.
    std::string execute(const std::string& command) {
        const std::string line = command + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("QMP: cannot send " + command);
        }
        for (;;) {
            std::string reply = read_line();
            if (reply.rfind("{\"return\"", 0) == 0) return reply;
            if (reply.rfind("{\"error\"", 0) == 0) throw std::runtime_error("QMP: " + command + ", " += reply);
        }
    }
    // A command of the human monitor; returns its text, still JSON-escaped.
    std::string human(const std::string& command_line) {
        return execute(R"({"execute":"human-monitor-command","arguments":{"command-line":")" + command_line + "\"}}");
    }
    int read_port(int port) {
        const std::string reply = human("i /b " + std::to_string(port));
        const std::size_t value = reply.find("= 0x");
        if (value == std::string::npos) throw std::runtime_error("QMP: no port value in " + reply);
        return std::stoi(reply.substr(value + 4), nullptr, 16);
    }
    void write_port(int port, int value) { human("o /b " + std::to_string(port) + " " + std::to_string(value)); }

private:
    std::string read_line() {
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) throw std::runtime_error("QMP: no reply within 10 s");
            char buffer[4096];
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) throw std::runtime_error("QMP: QEMU closed the monitor");
            pending_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    int fd_ = -1;
    std::string pending_;
};

// A serial line of the machine, as QEMU offers it on a Unix socket: what the
// guest writes is gathered as it comes, whatever the bytes.
class SerialLine {
public:
    explicit SerialLine(const fs::path& socket_path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path.string();
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for a serial line");
        path.copy(address.sun_path, path.size());
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SerialLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Everything the guest has written so far.
    const std::string& received() {
        for (pollfd ready{fd_, POLLIN, 0}; ::poll(&ready, 1, 0) > 0;) {
            char buffer[4096];
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        return received_;
    }
    void send(const std::string& text) {
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("cannot send on the serial line: " + text);
        }
    }

private:
    int fd_ = -1;
    std::string received_;
};

// What the VGA card shows: 25 x 80 cells of a character and an attribute byte
// (the foreground in the low four bits, the background above it), and the
// hardware cursor.
struct VgaScreen {
    std::array<unsigned char, static_cast<std::size_t>(ScreenRows) * ScreenColumns * 2> memory{};
    int cursor_row = 0;  // counted from 1, as the model's
    int cursor_column = 0;
    bool cursor_shown = false;

    char character(int row, int column) const { return static_cast<char>(memory[cell_index(row, column) * 2]); }
    int attribute(int row, int column) const { return memory[cell_index(row, column) * 2 + 1]; }
    std::string row_text(int row) const {
        std::string text;
        for (int column = 1; column <= ScreenColumns; ++column) text += character(row, column);
        return text;
    }
    std::string text() const {
        std::string text;
        for (int row = 1; row <= ScreenRows; ++row) text += row_text(row) + "\n";
        return text;
    }
};

// The attribute byte of a model cell in VGA text memory; 16..31 blink.
int attribute_of(const Cell& cell) {
    return (cell.foreground & 15) | (cell.background << 4) | (cell.foreground > 15 ? 0x80 : 0);
}

std::string hex(int value) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

bool same_characters(const VgaScreen& shown, const ScreenModel& model) {
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (shown.character(row, column) != model.cell(row, column).character) return false;
        }
    }
    return true;
}

// While the program runs a blank shows only its background, so its
// foreground is the renderer's to choose; once the terminal is handed back,
// every blank is light grey on black, as a console that draws its cursor in
// the colour of the cell under it needs.
enum class Blanks { AnyForeground, LightGrey };

// Every cell that does not show the model, summed up by what the model holds
// and what the screen shows ("the model's 0x04 shows as 0x0c: 262 cells,
// first at row 7, column 7 '['"); empty when the screen shows the model.
std::string wrong_cells(const VgaScreen& shown, const ScreenModel& model, Blanks blanks) {
    std::map<std::string, std::pair<int, std::string>> faults;  // by kind: count, first cell
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = model.cell(row, column);
            const char character = shown.character(row, column);
            const int attribute = shown.attribute(row, column);
            int expected = attribute_of(cell);
            int seen = attribute;
            if (cell.character == ' ' && character == ' ') {
                if (blanks == Blanks::AnyForeground) {
                    expected &= 0xf0;
                    seen &= 0xf0;
                } else {
                    expected = LightGreyOnBlack;
                }
            }
            std::string kind;
            if (character != cell.character) {
                kind = "a wrong character";
            } else if (seen != expected) {
                kind = std::string(cell.character == ' ' ? "blank" : "text") + " in " + hex(expected) + " shows as " +
                       hex(seen);
            } else {
                continue;
            }
            auto& [count, first] = faults[kind];
            if (count++ == 0) {
                first = "row " + std::to_string(row) + ", column " + std::to_string(column) + " shows '" +
                        std::string(1, character) + "' in " + hex(attribute) + ", the model '" +
                        std::string(1, cell.character) + "' in " + hex(attribute_of(cell));
            }
        }
    }
    std::string text;
    for (const auto& [kind, fault] : faults) {
        text += kind + ": " + std::to_string(fault.first) + " cells, first at " + fault.second + "\n";
    }
    return text;
}

std::string model_text(const ScreenModel& model) {
    std::string text;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) text += model.cell(row, column).character;
        text += "\n";
    }
    return text;
}

// The text that a speech synthesizer would speak from what speakup's soft
// synthesizer gives out, taken apart as espeakup takes it: a command is the
// code 1, an optional sign, digits and one letter (the settings string that
// starts the stream is a row of them); the code 24 only says to drop what is
// still being spoken. Other control codes part words.
std::string speech_text(std::string_view stream) {
    constexpr char Command = '\x01';
    constexpr char Flush = '\x18';
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string text;
    for (std::size_t at = 0; at < stream.size(); ++at) {
        const char c = stream[at];
        if (c == Command) {
            ++at;
            if (at < stream.size() && (stream[at] == '+' || stream[at] == '-')) ++at;
            while (at < stream.size() && is_digit(stream[at])) ++at;
            continue;  // over the command's letter
        }
        if (c == Flush) continue;
        const auto code = static_cast<unsigned char>(c);
        text += code < 0x20 || code == 0x7f ? ' ' : c;
    }
    return text;
}

using Words = std::vector<std::string>;

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// A text as speakup passes it on at its default punctuation level ("some"):
// "/", "$", "%", "&" and "@" by name; letters, digits and the marks that a
// synthesizer reads for its tone (! ' , - . : ?) as they are; every other
// symbol, such as a bracket, as a gap between words.
std::string as_speakup_passes_it(std::string_view text) {
    std::string passed;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        switch (c) {
            case '/': passed += " slash "; continue;
            case '$': passed += " dollar "; continue;
            case '%': passed += " percent "; continue;
            case '&': passed += " and "; continue;
            case '@': passed += " at "; continue;
            default: break;
        }
        const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          std::string_view("!',-.:?").find(c) != std::string_view::npos || code >= 0x80;
        passed += kept ? c : ' ';
    }
    return passed;
}

// The words of one row, or of some of its columns, as the model shows them
// and speakup passes them on.
Words words_on(const ScreenModel& model, int row, int first_column = 1, int last_column = ScreenColumns) {
    std::string text;
    for (int column = first_column; column <= last_column; ++column) text += model.cell(row, column).character;
    return words_of(as_speakup_passes_it(text));
}

// The screen's words in reading order: row by row, left to right.
Words reading_order(const ScreenModel& model) {
    Words words;
    for (int row = 1; row <= ScreenRows; ++row) {
        const Words on_row = words_on(model, row);
        words.insert(words.end(), on_row.begin(), on_row.end());
    }
    return words;
}

// How often `part` is heard as a run of whole words in `heard`.
int times_heard(const Words& heard, const Words& part) {
    int times = 0;
    for (std::size_t at = 0; !part.empty() && at + part.size() <= heard.size(); ++at) {
        if (std::equal(part.begin(), part.end(), heard.begin() + static_cast<std::ptrdiff_t>(at))) ++times;
    }
    return times;
}

// Whether every word heard stands on the screen, in the order of reading it:
// a word glued to its neighbour, a stale one or one out of order is not.
bool heard_in_reading_order(const Words& heard, const Words& screen) {
    auto next = screen.begin();
    for (const std::string& word : heard) {
        next = std::find(next, screen.end(), word);
        if (next == screen.end()) return false;
        ++next;
    }
    return true;
}

// One key as QEMU names it for `sendkey` (keys held together joined by '-'),
// and the keys the program must take from it.
struct TypedKey {
    const char* qemu;
    const char* gives;
    std::size_t length;  // of `gives`, which may hold the code 0
    const char* what;
};

template <std::size_t N>
constexpr TypedKey key(const char* qemu, const char (&gives)[N], const char* what) {
    return {qemu, gives, N - 1, what};
}

// Keys that produce no character or a character outside the key table: each
// changes nothing on the screen, and the roll typed after it shows that the
// program took exactly what the row says (a stray key would roll, or move the
// modifier, or take a roll's place in the dice sequence).
constexpr TypedKey SpecialKeys[] = {
    key("f1", "\0", "F1 (ESC [ [ A)"),
    key("f5", "\0", "F5 (ESC [ [ E)"),
    key("f6", "\0", "F6 (ESC [ 17 ~)"),
    key("f10", "\0", "F10 (ESC [ 21 ~)"),
    key("f11", "\0", "F11 (ESC [ 23 ~)"),
    key("f12", "\0", "F12 (ESC [ 24 ~)"),
    key("shift-f1", "\0", "Shift+F1 (ESC [ 23 ~)"),
    key("shift-f2", "\0", "Shift+F2 (ESC [ 24 ~, as F12)"),
    key("shift-f5", "\0", "Shift+F5 (ESC [ 28 ~)"),
    key("shift-f10", "\0", "Shift+F10 (ESC [ 34 ~)"),
    key("ctrl-f1", "\0", "Ctrl+F1 (as F1)"),
    key("up", "\0", "Up"),
    key("down", "\0", "Down"),
    key("left", "\0", "Left"),
    key("right", "\0", "Right"),
    key("ctrl-left", "\0", "Ctrl+Left (as Left)"),
    key("ctrl-right", "\0", "Ctrl+Right (as Right)"),
    key("ctrl-up", "\0", "Ctrl+Up (as Up)"),
    key("ctrl-down", "\0", "Ctrl+Down (as Down)"),
    key("home", "\0", "Home (ESC [ 1 ~)"),
    key("insert", "\0", "Insert (ESC [ 2 ~)"),
    key("delete", "\0", "Delete (ESC [ 3 ~)"),
    key("end", "\0", "End (ESC [ 4 ~)"),
    key("pgup", "\0", "Page Up (ESC [ 5 ~)"),
    key("pgdn", "\0", "Page Down (ESC [ 6 ~)"),
    key("ctrl-home", "\0", "Ctrl+Home (as Home)"),
    key("ctrl-end", "\0", "Ctrl+End (as End)"),
    key("kp_5", "", "the keypad's 5 without Num Lock (ESC [ G)"),
    key("pause", "\0", "Pause (ESC [ P)"),
    key("tab", "\t", "Tab"),
    key("shift-tab", "\t", "Shift+Tab (as Tab)"),
    key("alt-e", "\0", "Alt+E (ESC e)"),
    key("alt-1", "\0", "Alt+1 (ESC 1)"),
    key("backspace", "\b", "Backspace (DEL)"),
    key("esc", "\x1b", "Escape"),
    key("ret", "\r", "Enter"),
    key("spc", " ", "the space bar"),
    key("ctrl-c", "\x03", "Ctrl+C"),
    key("ctrl-z", "\x1a", "Ctrl+Z"),
    key("ctrl-backslash", "\x1c", "Ctrl+\\"),
    key("ctrl-s", "\x13", "Ctrl+S"),
    key("ctrl-q", "\x11", "Ctrl+Q"),
};

// The roll typed after each special key, round the whole key table.
constexpr TypedKey RollKeys[] = {
    key("1", "1", "1d3"),   key("q", "q", "2d3"),   key("a", "a", "3d3"),   key("z", "z", "4d3"),
    key("2", "2", "1d4"),   key("w", "w", "2d4"),   key("s", "s", "3d4"),   key("x", "x", "4d4"),
    key("3", "3", "1d6"),   key("e", "e", "2d6"),   key("d", "d", "3d6"),   key("c", "c", "4d6"),
    key("4", "4", "1d10"),  key("r", "r", "2d10"),  key("f", "f", "3d10"),  key("v", "v", "4d10"),
    key("5", "5", "1d15"),  key("t", "t", "2d15"),  key("g", "g", "3d15"),  key("b", "b", "4d15"),
    key("6", "6", "1d20"),  key("y", "y", "2d20"),  key("h", "h", "3d20"),  key("n", "n", "4d20"),
    key("7", "7", "1d50"),  key("u", "u", "2d50"),  key("j", "j", "3d50"),  key("m", "m", "4d50"),
    key("8", "8", "1d100"), key("i", "i", "2d100"), key("k", "k", "3d100"), key("comma", ",", "4d100"),
};

constexpr TypedKey ModifierKeys[] = {
    key("minus", "-", "-"),
    key("minus", "-", "- again"),
    key("kp_subtract", "-", "the keypad's -"),
    key("shift-e", "E", "Shift+E rolls 2d6 with the modifier -3"),
    key("shift-equal", "+", "+"),
    key("kp_add", "+", "the keypad's +"),
    key("shift-equal", "+", "+ again"),
    key("shift-equal", "+", "+ a third time"),
    key("shift-r", "R", "Shift+R rolls 2d10 with the modifier +1"),
};

class LinuxConsole : public ::testing::Test {
protected:
    void SetUp() override {
        const char* kernel = std::getenv("TARVOSIAN_LINUX_KERNEL");
        if (kernel == nullptr || *kernel == '\0') {
            GTEST_SKIP() << "SKIPPED: no kernel to boot: scripts/linux-console.sh fetches one and names it in "
                            "TARVOSIAN_LINUX_KERNEL";
        }
        for (const char* command : {"qemu-system-x86_64", "busybox", "cpio"}) {
            if (output_of(std::string("command -v ") + command + " 2>/dev/null").empty()) {
                GTEST_SKIP() << "SKIPPED: " << command << " is not installed: this test needs qemu-system-x86, "
                             << "busybox-static and cpio";
            }
        }
        if (needs_loader(TARVOSIAN_BINARY)) {
            GTEST_SKIP() << "SKIPPED: the program is linked dynamically (as under the sanitizers), and the "
                            "initramfs holds no shared libraries";
        }
        if (monitor_) return;  // booted for an earlier test
        char folder[] = "/tmp/tarvosian-linux-console-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        build_initramfs();
        start_qemu(kernel);
    }

    static void TearDownTestSuite() {
        monitor_.reset();
        speech_.reset();
        if (qemu_ > 0) {
            ::kill(qemu_, SIGKILL);
            ::waitpid(qemu_, nullptr, 0);
            qemu_ = -1;
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
            folder_.clear();
        }
    }

    // busybox, the init and the program, in the kernel's cpio format.
    void build_initramfs() {
        const fs::path root = folder_ / "root";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "proc");
        fs::create_directories(root / "sys");
        // The screen reader's modules, where the script found them in the
        // kernel's package; without them the init says the speech is missing.
        const char* modules = std::getenv("TARVOSIAN_SPEAKUP_MODULES");
        if (modules != nullptr && fs::exists(fs::path(modules) / "speakup.ko") &&
            fs::exists(fs::path(modules) / "speakup_soft.ko")) {
            fs::create_directories(root / "lib" / "modules" / "speakup");
            for (const char* module : {"speakup.ko", "speakup_soft.ko"}) {
                fs::copy_file(fs::path(modules) / module, root / "lib" / "modules" / "speakup" / module);
            }
        }
        fs::copy_file(output_of("command -v busybox | tr -d '\\n'"), root / "bin" / "busybox");
        fs::copy_file(TARVOSIAN_LINUX_CONSOLE_INIT, root / "init");
        fs::copy_file(TARVOSIAN_BINARY, root / "tarvosian");
        for (const char* file : {"bin/busybox", "init", "tarvosian"}) {
            fs::permissions(root / file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        }
        int status = 0;
        const std::string log = output_of("cd '" + root.string() + "' && find . | cpio -o -H newc --quiet > '" +
                                              (folder_ / "initramfs.cpio").string() + "' 2>&1",
                                          &status);
        ASSERT_EQ(status, 0) << "cpio: " << log;
    }

    void start_qemu(const char* kernel) {
        const fs::path socket = folder_ / "qmp.sock";
        const fs::path speech_socket = folder_ / "speech.sock";
        const std::vector<std::string> arguments = {
            "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "256", "-nodefaults", "-vga", "std",
            "-display", "none", "-no-reboot", "-kernel", kernel, "-initrd", (folder_ / "initramfs.cpio").string(),
            // Kernel messages go to the serial line, so the first virtual
            // console holds only what the program writes.
            "-append", "console=ttyS0 quiet panic=-1", "-serial", "file:" + serial_log().string(),
            // The second serial line carries the speech out and the test's
            // requests in.
            "-chardev", "socket,id=speech,path=" + speech_socket.string() + ",server=on,wait=off", "-device",
            "isa-serial,chardev=speech", "-qmp", "unix:" + socket.string() + ",server=on,wait=off"};
        qemu_ = ::fork();
        ASSERT_GE(qemu_, 0);
        if (qemu_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed on its time-out takes QEMU along
            const int log = ::open((folder_ / "qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            const int nothing = ::open("/dev/null", O_RDONLY);
            if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
            std::vector<char*> argv;
            argv.reserve(arguments.size() + 1);
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        // The monitor's socket appears once QEMU has set the machine up.
        bool ended = false;
        const bool up = eventually(
            [&] {
                int status = 0;
                if (::waitpid(qemu_, &status, WNOHANG) == qemu_) {
                    ended = true;
                    qemu_ = -1;
                    return true;
                }
                if (!fs::exists(socket)) return false;
                monitor_ = std::make_unique<Monitor>(socket);
                if (monitor_->connected()) return true;
                monitor_.reset();
                return false;
            },
            StepTimeout, PollStep);
        if (ended) GTEST_SKIP() << "SKIPPED: QEMU cannot run here: " << file_text(folder_ / "qemu.log");
        ASSERT_TRUE(up) << "QEMU's monitor did not come up: " << file_text(folder_ / "qemu.log");
        // Connected before the guest boots, so that nothing it says is lost.
        speech_ = std::make_unique<SerialLine>(speech_socket);
        ASSERT_TRUE(speech_->connected()) << "QEMU's second serial line did not come up";
    }

    fs::path serial_log() const { return folder_ / "serial.log"; }

    // The lines the init reported with the given heading, heading removed.
    std::vector<std::string> reported(const std::string& heading) const {
        std::istringstream log(file_text(serial_log()));
        const std::string prefix = "tarvosian-test: " + heading;
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    // The screen and the cursor at one instant: the machine stands still while
    // they are read, and the CRTC index register is put back as found, so the
    // kernel's next register write goes where it meant.
    VgaScreen snapshot() {
        monitor_->execute(R"({"execute":"stop"})");
        const int index = monitor_->read_port(CrtcIndexPort);
        auto crtc = [&](int reg) {
            monitor_->write_port(CrtcIndexPort, reg);
            return monitor_->read_port(CrtcDataPort);
        };
        // The kernel scrolls by moving the start of the shown screen in VGA memory.
        const int start = crtc(0x0c) << 8 | crtc(0x0d);
        const int location = (crtc(0x0e) << 8 | crtc(0x0f)) - start;
        const int cursor_start = crtc(0x0a);
        const int cursor_end = crtc(0x0b) & 0x1f;
        const int cell_height = (crtc(0x09) & 0x1f) + 1;
        monitor_->write_port(CrtcIndexPort, index);
        const fs::path dump = folder_ / "vga.bin";
        VgaScreen screen;
        monitor_->execute(R"({"execute":"pmemsave","arguments":{"val":)" + std::to_string(VgaTextMemory + 2 * start) +
                          R"(,"size":)" + std::to_string(screen.memory.size()) + R"(,"filename":")" + dump.string() +
                          "\"}}");
        monitor_->execute(R"({"execute":"cont"})");
        std::ifstream(dump, std::ios::binary)
            .read(reinterpret_cast<char*>(screen.memory.data()), static_cast<std::streamsize>(screen.memory.size()));
        screen.cursor_row = location / ScreenColumns + 1;
        screen.cursor_column = location % ScreenColumns + 1;
        // The card draws the cursor from scan line `start` to `end` of the
        // cell, unless bit 5 turns it off or the lines are out of order.
        const int first_line = cursor_start & 0x1f;
        screen.cursor_shown = (cursor_start & 0x20) == 0 && first_line <= cursor_end && first_line < cell_height;
        return screen;
    }

    void send_key(const std::string& keys) {
        monitor_->human("sendkey " + keys + " " + std::to_string(HoldMilliseconds));
    }
    void type(const TypedKey& typed) {
        send_key(typed.qemu);
        keys_.append(typed.gives, typed.length);
    }

    // Polls until the console shows the model after the keys typed so far:
    // first its characters, then every cell's colours, which come with them
    // in the same write. False when the characters never came; a cell in the
    // wrong colour fails the test and the run goes on. The last screen read
    // is in shown_.
    bool wait_for_frame(const std::string& what, std::chrono::milliseconds timeout, Blanks blanks) {
        const ScreenModel model = screen_after(keys_);
        const bool characters = eventually(
            [&] {
                shown_ = snapshot();
                return same_characters(shown_, model);
            },
            timeout, PollStep);
        if (!characters) {
            ADD_FAILURE() << what << ": the screen does not show the model's characters.\nScreen:\n"
                          << shown_.text() << "Model:\n"
                          << model_text(model) << "Cells:\n"
                          << wrong_cells(shown_, model, blanks) << "Serial line:\n"
                          << file_text(serial_log());
            return false;
        }
        eventually(
            [&] {
                shown_ = snapshot();
                return wrong_cells(shown_, model, blanks).empty();
            },
            ColourTimeout, PollStep);
        const std::string faults = wrong_cells(shown_, model, blanks);
        if (!faults.empty()) ADD_FAILURE() << what << ": cells that do not show the model:\n" << faults;
        return true;
    }

    // A frame while the program runs: the model's, with the cursor hidden.
    bool running_frame(const std::string& what) {
        if (!wait_for_frame(what, StepTimeout, Blanks::AnyForeground)) return false;
        EXPECT_FALSE(shown_.cursor_shown) << what << ": the cursor shows while the program runs";
        return true;
    }

    // What speakup said since the last mark: all that came before a new mark,
    // which the init puts behind everything speakup was given so far. The
    // mark is asked for once `complete` holds for what has come, or once
    // `timeout` has passed (a silence can only be waited out).
    std::string heard(const std::function<bool(const Words&)>& complete, std::chrono::milliseconds timeout) {
        auto since_mark = [&] { return std::string_view(speech_->received()).substr(heard_from_); };
        eventually([&] { return complete(words_of(speech_text(since_mark()))); }, timeout, PollStep);
        const std::string number = std::to_string(++marks_);
        speech_->send(number + "\n");
        return said_before_mark("[[mark " + number + "]]");
    }
    std::string said_before_mark(const std::string& mark) {
        std::size_t at = std::string::npos;
        const bool marked = eventually(
            [&] {
                at = speech_->received().find(mark, heard_from_);
                return at != std::string::npos;
            },
            StepTimeout, PollStep);
        if (!marked) {
            ADD_FAILURE() << "speakup never gave out " << mark << "; it said:\n"
                          << speech_text(std::string_view(speech_->received()).substr(heard_from_));
            return {};
        }
        std::string said = speech_text(std::string_view(speech_->received()).substr(heard_from_, at - heard_from_));
        heard_from_ = at + mark.size();
        return said;
    }

    // One machine for the whole suite: the screen reader's test runs the
    // program a second time on the system that the first test booted.
    static inline fs::path folder_;
    static inline pid_t qemu_ = -1;
    static inline std::unique_ptr<Monitor> monitor_;
    static inline std::unique_ptr<SerialLine> speech_;
    static inline VgaScreen shown_;
    static inline std::string keys_;            // what the program must have taken so far
    static inline std::size_t heard_from_ = 0;  // in what the speech line received
    static inline int marks_ = 0;
};

TEST_F(LinuxConsole, EveryCellAsTheModelFromStartToHandBack) {
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    ASSERT_TRUE(running_frame("the first frame")) << "the program never showed its first frame";
    std::cout << "the first frame after " << elapsed() << " ms\n";
    EXPECT_NE(file_text(serial_log()).find("tarvosian-test: start"), std::string::npos);

    // Red texts follow bright ones: the console must not keep their brightness.
    const ScreenModel start = screen_after("");
    int red_cells = 0;
    int light_red_instead = 0;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = start.cell(row, column);
            if (cell.character == ' ' || cell.foreground != Red) continue;
            ++red_cells;
            if (shown_.attribute(row, column) == (Red | 8)) ++light_red_instead;
        }
    }
    EXPECT_GT(red_cells, 200);
    EXPECT_EQ(light_red_instead, 0) << "of the " << red_cells << " cells of red text, these show as light red (12)";

    for (const TypedKey& roll : {RollKeys[9], RollKeys[30], RollKeys[31], RollKeys[0]}) {
        type(roll);
        ASSERT_TRUE(running_frame(std::string("the roll of ") + roll.what));
    }
    for (const TypedKey& modifier : ModifierKeys) {
        type(modifier);
        ASSERT_TRUE(running_frame(std::string("the modifier key ") + modifier.what));
    }
    std::size_t next_roll = 1;
    auto roll_after = [&](const TypedKey& first) {
        const TypedKey& roll = RollKeys[next_roll++ % std::size(RollKeys)];
        type(first);
        type(roll);
        return running_frame(std::string(first.what) + ", then the roll of " + roll.what);
    };
    for (const TypedKey& special : SpecialKeys) ASSERT_TRUE(roll_after(special));

    // To the second virtual console and back: the kernel keeps the program's
    // screen and puts it back, and the keyboard reaches the program again.
    send_key("alt-f2");
    EXPECT_TRUE(eventually(
        [&] {
            shown_ = snapshot();
            return shown_.row_text(1).rfind("tarvosian-test: the second console", 0) == 0;
        },
        StepTimeout, PollStep))
        << "Alt+F2 did not show the second console:\n"
        << shown_.text();
    send_key("alt-f1");
    ASSERT_TRUE(running_frame("back on the first console after Alt+F2, Alt+F1"));
    // Four dice of 100 sides: a key taken too many or too few anywhere before
    // shifts the dice sequence, which shows in this total.
    type(key("ctrl-c", "\x03", "Ctrl+C"));
    type(RollKeys[31]);
    ASSERT_TRUE(running_frame("Ctrl+C and the roll of 4d100 after the switch back"));

    // "/": the closing screen, and the console handed back as it was found.
    type(key("slash", "/", "/"));
    ASSERT_TRUE(eventually([&] { return !reported("done").empty(); }, StepTimeout, PollStep))
        << "the program did not end on \"/\":\n"
        << file_text(serial_log()) << shown_.text();
    ASSERT_TRUE(wait_for_frame("the closing screen after the end", StepTimeout, Blanks::LightGrey));
    const ScreenModel closing = screen_after(keys_);
    EXPECT_TRUE(shown_.cursor_shown) << "the cursor is not shown after the end";
    EXPECT_EQ(shown_.cursor_row, closing.cursor_row());
    EXPECT_EQ(shown_.cursor_column, closing.cursor_column());
    EXPECT_EQ(hex(shown_.attribute(shown_.cursor_row, shown_.cursor_column)), hex(LightGreyOnBlack))
        << "the cursor shows in the colour of the blank under it";
    int blanks = 0;
    int blanks_not_light_grey = 0;
    for (int row = 1; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (shown_.character(row, column) != ' ') continue;
            ++blanks;
            if (shown_.attribute(row, column) != LightGreyOnBlack) ++blanks_not_light_grey;
        }
    }
    EXPECT_EQ(blanks_not_light_grey, 0) << "of the " << blanks << " blanks, these are not light grey on black";

    EXPECT_EQ(reported("exit status "), std::vector<std::string>{"0"});
    const std::vector<std::string> modes_before = reported("modes before: ");
    EXPECT_GE(modes_before.size(), 5U) << file_text(serial_log());
    EXPECT_EQ(reported("modes after: "), modes_before) << "stty -a differs after the program";
    std::cout << "the whole run " << elapsed() << " ms, " << keys_.size() << " keys taken\n";
}

// The program heard through the kernel's own screen reader: after the test
// above, the init loads speakup with its soft synthesizer and runs the program
// again, and every accepted key must be heard once and whole, as what it
// shows reads: the texts in reading order, each word apart from the next.
TEST_F(LinuxConsole, SpeakupHearsEveryAcceptedKeyWhole) {
    // Where the test before did not get as far, its run is ended here.
    if (reported("done").empty()) {
        send_key("slash");
        ASSERT_TRUE(eventually([&] { return !reported("done").empty(); }, StepTimeout, PollStep))
            << "the first run did not end on \"/\":\n"
            << file_text(serial_log());
    }
    speech_->send("speech\n");
    ASSERT_TRUE(eventually(
        [&] {
            return !reported("speech ready").empty() || !reported("speech unavailable: ").empty() ||
                   !reported("speech failed: ").empty();
        },
        StepTimeout, PollStep))
        << "the init did not start the screen reader:\n"
        << file_text(serial_log());
    if (const auto unavailable = reported("speech unavailable: "); !unavailable.empty()) {
        GTEST_SKIP() << "SKIPPED: " << unavailable.front();
    }
    ASSERT_EQ(reported("speech failed: "), std::vector<std::string>{}) << file_text(serial_log());
    said_before_mark("[[mark start]]");  // what speakup says of itself as it starts
    keys_.clear();

    std::map<std::string, std::string> said_for;  // shown at the end, for the reader of the log
    std::vector<std::string> order;
    auto note = [&](const std::string& what, const std::string& said) {
        order.push_back(what);
        said_for[what] = joined(words_of(said));
    };

    // The first frame: all its texts, in reading order, none glued to the next.
    ASSERT_TRUE(running_frame("the first frame with speakup"));
    const Words first_frame = reading_order(screen_after(keys_));
    const Words start =
        words_of(heard([&](const Words& words) { return words.size() >= first_frame.size(); }, StepTimeout));
    note("the first frame", joined(start));
    EXPECT_EQ(joined(start), joined(first_frame)) << "the first frame is not heard in reading order, word by word";

    // A roll: its result line whole, once, also when the total is the last
    // one again; whatever else is heard stands on the screen in reading order.
    auto heard_whole = [&](const TypedKey& typed, const std::string& what, const Words& line) {
        const ScreenModel model = screen_after(keys_);
        const Words said =
            words_of(heard([&](const Words& words) { return times_heard(words, line) > 0; }, StepTimeout));
        note(what, joined(said));
        EXPECT_EQ(times_heard(said, line), 1)
            << what << " (" << typed.qemu << "): \"" << joined(line)
            << "\" is not heard once and whole; speakup said \"" << joined(said) << "\"";
        EXPECT_TRUE(heard_in_reading_order(said, reading_order(model)))
            << what << ": speakup said \"" << joined(said) << "\", words that do not stand on the screen "
            << "in this order:\n"
            << model_text(model);
    };
    std::string last_result;
    bool repeated = false;
    for (const TypedKey& roll : {RollKeys[9], RollKeys[9], RollKeys[0], RollKeys[2], RollKeys[2], RollKeys[31]}) {
        type(roll);
        const std::string what = std::string("the roll of ") + roll.what + " (" + std::to_string(order.size()) + ")";
        ASSERT_TRUE(running_frame(what));
        const Words result = words_on(screen_after(keys_), 8);
        heard_whole(roll, what, result);
        repeated = repeated || joined(result) == last_result;
        last_result = joined(result);
    }
    EXPECT_TRUE(repeated) << "no roll repeated the total before it: the rolls must hold such a pair";

    type(key("shift-equal", "+", "+"));
    ASSERT_TRUE(running_frame("+ with speakup"));
    // The modifier line, left of the credit line on the same row.
    heard_whole(key("shift-equal", "+", "+"), "+", words_on(screen_after(keys_), 4, 1, 28));

    // An ignored key changes nothing, and nothing is heard.
    send_key("f1");
    const std::string f1 = heard([](const Words&) { return false; }, IgnoredKeySettle);
    note("F1", f1);
    EXPECT_EQ(joined(words_of(f1)), "") << "F1 is ignored, yet speakup said \"" << f1 << "\"";

    // "/": the closing screen's texts in reading order.
    type(key("slash", "/", "/"));
    ASSERT_TRUE(eventually([&] { return !reported("speech run done").empty(); }, StepTimeout, PollStep))
        << "the program did not end on \"/\":\n"
        << file_text(serial_log());
    ASSERT_TRUE(wait_for_frame("the closing screen with speakup", StepTimeout, Blanks::LightGrey));
    const Words closing = reading_order(screen_after(keys_));
    const Words end = words_of(heard([&](const Words& words) { return words.size() >= closing.size(); }, StepTimeout));
    note("/", joined(end));
    EXPECT_EQ(joined(end), joined(closing)) << "the closing screen is not heard in reading order, word by word";
    EXPECT_EQ(reported("speech run exit status "), std::vector<std::string>{"0"});

    for (const std::string& what : order)
        std::cout << "speakup says for " << what << ": \"" << said_for[what] << "\"\n";
}

}  // namespace
}  // namespace tarvosian
