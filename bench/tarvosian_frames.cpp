// tarvosian_frames PROGRAM KEYS: runs PROGRAM on an 80 x 25 pty, types the
// bytes of the file KEYS one at a time, each once the program has read the
// one before and waits again, then "/", and writes everything the program
// sent to standard output. Two builds that send the same frames for every
// key give the same bytes. scripts/bench.sh compares them so.
//
// tarvosian_frames --screens PROGRAM KEYS: the same, but writes the screen
// that each frame leaves on a terminal emulator (libvterm): two builds whose
// bytes differ still show the same screens after every key.
//
// tarvosian_frames --screen BYTES: the screen that the bytes of the file
// BYTES leave on the terminal emulator.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/virtual_terminal.hpp"

namespace {

std::string proc_file(pid_t pid, const char* name) {
    std::string text;
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[1024];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        (void)std::fclose(file);
    }
    return text;
}

// How many bytes the process has read (a read that found nothing counts none).
long bytes_read(pid_t pid) {
    const std::string io = proc_file(pid, "io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 7, nullptr, 10);
}

// Whether the process sleeps in a wait without a timeout (poll, ppoll or
// pselect): waiting for a key, with its frame written. A wait with a timeout
// may sleep too, while the pty hands its input over.
bool waits_for_a_key(pid_t pid) {
    // "number arguments... stack pc"; the timeout is poll's third argument,
    // ppoll's third and pselect's fifth, none for no timeout.
    const std::string call = proc_file(pid, "syscall");
    unsigned long long number = 0;
    unsigned long long argument[5] = {};
    if (std::sscanf(call.c_str(), "%llu %llx %llx %llx %llx %llx", &number, &argument[0], &argument[1], &argument[2],
                    &argument[3], &argument[4]) != 6) {
        return false;
    }
#ifdef SYS_poll
    if (number == SYS_poll) return static_cast<int>(argument[2] & 0xffffffffu) == -1;
#endif
#ifdef SYS_ppoll
    if (number == SYS_ppoll) return argument[2] == 0;
#endif
#ifdef SYS_pselect6
    if (number == SYS_pselect6) return argument[4] == 0;
#endif
    return false;
}

[[noreturn]] void fail(const char* what) {
    (void)std::fprintf(stderr, "tarvosian_frames: %s\n", what);
    std::exit(2);
}

// Each row's characters, then each cell's colours as ANSI indexes; a blank
// shows only its background, so its foreground is left out.
std::string screen_of(const tarvosian::test_support::VirtualTerminal& terminal) {
    std::string text;
    for (int row = 1; row <= terminal.rows(); ++row) {
        std::string colours;
        for (int column = 1; column <= terminal.columns(); ++column) {
            const auto cell = terminal.cell(row, column);
            text += cell.character;
            colours += ' ';
            colours += cell.character == ' ' ? "-" : std::to_string(cell.foreground);
            colours += '/' + std::to_string(cell.background);
        }
        text += colours + '\n';
    }
    return text;
}

std::string read_file(const char* path, const char* what) {
    std::string bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) fail(what);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    (void)std::fclose(file);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: tarvosian_frames [--screens] PROGRAM KEYS, or tarvosian_frames --screen BYTES";
    if (argc == 3 && std::string(argv[1]) == "--screen") {
        tarvosian::test_support::VirtualTerminal terminal;
        terminal.feed(read_file(argv[2], "cannot read the byte file"));
        (void)std::fputs(screen_of(terminal).c_str(), stdout);
        return 0;
    }
    const bool screens = argc == 4 && std::string(argv[1]) == "--screens";
    if (screens) ++argv;
    if (argc != (screens ? 4 : 3)) fail(usage);
    std::string keys = read_file(argv[2], "cannot read the key file");
    if (keys.find_first_of("\x1b/") != std::string::npos) fail("the keys hold an Escape or a quit");

    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) fail("no pty");
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execl(argv[1], argv[1], static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    std::string output;
    tarvosian::test_support::VirtualTerminal terminal;
    std::size_t shown = 0;
    std::string frames;
    // The screen the bytes so far leave, in --screens mode.
    auto note_screen = [&] {
        if (!screens) return;
        terminal.feed(std::string_view(output).substr(shown));
        shown = output.size();
        frames += screen_of(terminal);
    };
    auto drain = [&] {
        char buffer[65536];
        ssize_t count;
        while ((count = ::read(master, buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(count));
    };
    // Until the program has read `reads` bytes and sleeps waiting for a key.
    auto settle = [&](long reads) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            drain();
            if (bytes_read(pid) >= reads && waits_for_a_key(pid)) break;
            if (std::chrono::steady_clock::now() > deadline) fail("the program never waited for a key");
        }
        drain();
        note_screen();
    };
    settle(0);
    long reads = bytes_read(pid);
    if (reads < 0) fail("/proc tells no read count");
    keys += '/';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        while (::write(master, &keys[i], 1) != 1) {
            if (errno != EAGAIN && errno != EINTR) fail("writing to the pty failed");
        }
        if (i + 1 == keys.size()) break;
        settle(++reads);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) drain();
    drain();
    ::close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the program did not end with status 0");
    note_screen();
    if (screens) output.swap(frames);
    (void)std::fwrite(output.data(), 1, output.size(), stdout);
    return 0;
}
