// The POSIX back end in a hostile neighbourhood: input that never pauses,
// descriptors beyond select's reach, other programs on the same terminal,
// output held while keys arrive, slow lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/posix/line_speed.hpp"
#include "console/posix/terminal.hpp"
#include "tests/support/bytes_read.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/expected_screen.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/pty_session.hpp"

namespace tarvosian {
namespace {

using namespace std::chrono_literals;
using test_support::JobControl;
using test_support::PtySession;
using test_support::same_modes;
using test_support::screen_after;
using test_support::VirtualTerminal;

bool shows(PtySession& session, const std::string& keys, std::chrono::milliseconds timeout = 3000ms) {
    return session.wait_for_screen(screen_after(keys), timeout);
}

// The program's wait status, or -1 when it had not ended within `timeout`.
int status_within(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

// Starts the program with standard input on `input_fd` and output to /dev/null.
pid_t start_reading(int input_fd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input_fd, STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(TARVOSIAN_BINARY, TARVOSIAN_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void expect_ended_by(pid_t pid, int signal_number) {
    const int status = status_within(pid, 2000ms);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "still running two seconds after " << strsignal(signal_number);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
}

// Writes keys to the terminal for `time` as fast as it takes them, reading
// what the program writes meanwhile; never waits for a program that stopped reading.
void flood(PtySession& session, std::chrono::milliseconds time) {
    static const std::string keys(4096, 'e');
    const int flags = ::fcntl(session.master_fd(), F_GETFL);
    ::fcntl(session.master_fd(), F_SETFL, flags | O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        (void)::write(session.master_fd(), keys.data(), keys.size());
        session.read_during(1ms);
    }
    ::fcntl(session.master_fd(), F_SETFL, flags);
}

// `yes e |`, `< /dev/zero` and a pty flooded from the master side: the
// descriptors are always ready, and an ending signal still ends the program.
TEST(Floods, EndingSignalsEndTheProgramUnderInputThatNeverPauses) {
    {
        SCOPED_TRACE("yes e | tarvosian");
        // The flood's writer sees the program end as a failed write, not SIGPIPE.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction found {};
        ::sigaction(SIGPIPE, &ignore, &found);
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        const pid_t pid = start_reading(keys[0]);
        ::close(keys[0]);
        std::atomic<bool> flooding = true;
        std::thread yes([&] {
            const std::string lines(4096, 'e');
            while (flooding && ::write(keys[1], lines.data(), lines.size()) > 0) {
            }
        });
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGTERM);
        expect_ended_by(pid, SIGTERM);
        flooding = false;
        ::close(keys[1]);  // the writer's next write fails
        yes.join();
        ::sigaction(SIGPIPE, &found, nullptr);
    }
    {
        SCOPED_TRACE("tarvosian < /dev/zero");
        const int zero = ::open("/dev/zero", O_RDONLY);
        ASSERT_GE(zero, 0);
        const pid_t pid = start_reading(zero);
        ::close(zero);
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGTERM);
        expect_ended_by(pid, SIGTERM);
    }
    {
        SCOPED_TRACE("a pty flooded from the master side");
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(shows(session, ""));
        const std::size_t first_frame = session.output().size();
        flood(session, 500ms);
        EXPECT_GT(session.output().size(), first_frame) << "no frame drawn under the flood";
        session.signal(SIGTERM);
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (session.state() != 'Z' && session.state() != '\0' && std::chrono::steady_clock::now() < until) {
            flood(session, 10ms);
        }
        const int status = session.wait_exit(500ms);
        ASSERT_NE(status, -1) << "still running under the flood";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

// Both a stop and an end wait while the output is held: the end wins.
TEST(Floods, SigtermThenSigtstpWhileTheOutputIsHeldEndsTheProgram) {
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(shows(session, ""));
    session.stop_output();
    const long long read_so_far = test_support::bytes_read_by(session.pid());
    session.type("e");
    ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far + 1));
    ASSERT_TRUE(session.wait_sleeping(1000ms));
    // Both wait together for the program's next look.
    session.signal(SIGTERM);
    session.signal(SIGTSTP);
    const int status = session.wait_exit_unread(1000ms);
    session.restart_output();
    ASSERT_NE(status, -1) << "state " << session.state() << ": not ended";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

// Descriptors 3 to 1023 taken first: the program's own land at 1024 and up,
// beyond what a select(2) set holds.
TEST(Descriptors, ADescriptorAboveFdSetSizeWorks) {
    const std::string command =
        std::string("ulimit -n 2048 || exit 77; for i in $(seq 3 1023); do eval \"exec $i</dev/null\"; done; exec ") +
        TARVOSIAN_BINARY;
    PtySession session({"/bin/bash", "-c", command}, 25, 80, JobControl::Shell);
    if (!shows(session, "", 5000ms)) {
        const int status = session.wait_exit(100ms);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no limit of 2048 descriptors here";
        FAIL() << session.terminal().text();
    }
    ASSERT_TRUE(session.wait_sleeping()) << "state " << session.state() << ": spinning";
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.cursor_visible(); }));
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTERM);
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

// The terminal's open file description is shared with the shell and every
// program started from it: the program never changes its flags.
TEST(SharedDescription, AnotherProgramsCatKeepsWorking) {
    const std::string command =
        std::string("(sleep 0.3; cat >/dev/null; echo catrc=$?) 0<&0 & exec ") + TARVOSIAN_BINARY;
    PtySession session({"/bin/bash", "-c", command}, 25, 80, JobControl::None);
    ASSERT_TRUE(shows(session, ""));
    EXPECT_EQ(session.shared_description_flags() & O_NONBLOCK, 0);
    session.read_during(600ms);  // cat has begun to read
    EXPECT_EQ(session.output().find("catrc="), std::string::npos) << "cat ended: " << session.output();
    session.signal(SIGTERM);
    EXPECT_NE(session.wait_exit(), -1);
}

TEST(SharedDescription, ABackgroundWriterLosesNoOutput) {
    const std::string command = std::string(
                                    "(sleep 0.3; i=0; while [ $i -lt 300 ]; do echo line$i; i=$((i+1)); done; "
                                    "echo writer-done) & exec ") +
                                TARVOSIAN_BINARY;
    PtySession session({"/bin/sh", "-c", command}, 25, 80, JobControl::None);
    ASSERT_TRUE(shows(session, ""));
    // The terminal takes nothing for a while: the writer must wait, not fail.
    session.stop_output();
    std::this_thread::sleep_for(800ms);
    session.restart_output();
    ASSERT_TRUE(test_support::eventually(
        [&] { return session.read_for(50ms), session.output().find("writer-done") != std::string::npos; }, 5s))
        << "the writer never finished";
    for (int i = 0; i < 300; ++i) {
        ASSERT_NE(session.output().find("line" + std::to_string(i) + "\n"), std::string::npos)
            << "line " << i << " lost";
    }
    session.signal(SIGTERM);
    EXPECT_NE(session.wait_exit(), -1);
}

TEST(SharedDescription, NoFlagIsLeftSetAfterSigkill) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(shows(session, ""));
    session.stop_output();
    session.type("e");  // a frame waits for room
    ASSERT_TRUE(session.wait_sleeping());
    session.signal(SIGKILL);
    const int status = session.wait_exit_unread(2000ms);
    session.restart_output();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(session.shared_description_flags() & O_NONBLOCK, 0);
}

// The system call the program is in, from /proc/<pid>/syscall; -2 without it.
long current_system_call(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return -2;
    long number = -2;
    if (std::fscanf(file, "%ld", &number) != 1) number = -2;
    (void)std::fclose(file);
    return number;
}

// Another program reads the same terminal and takes the byte between the
// program's wait and its read: the read must not wait with the signals blocked.
TEST(Reads, NoReadBlocksWhenAnotherProgramTakesTheByte) {
    if (current_system_call(::getpid()) == -2) GTEST_SKIP() << "/proc/<pid>/syscall is not there";
    const std::string command = std::string("(exec cat >/dev/null) 0<&0 & exec ") + TARVOSIAN_BINARY + " >/dev/tty";
    PtySession session({"/bin/bash", "-c", command}, 25, 80, JobControl::None);
    ASSERT_TRUE(shows(session, ""));
    int blocked_reads = 0;
    for (int i = 0; i < 40; ++i) {
        session.type("?");
        std::this_thread::sleep_for(15ms);
        if (session.state() == 'S' && current_system_call(session.pid()) == SYS_read) ++blocked_reads;
    }
    EXPECT_EQ(blocked_reads, 0) << "asleep in read(2) after " << blocked_reads << " of 40 keys";
    session.signal(SIGTERM);
    const int status = session.wait_exit(1000ms);
    ASSERT_NE(status, -1) << "SIGTERM ignored";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// Delete (ESC [ 3 ~) whose "3~" comes 20 ms after its "ESC [" while a frame
// waits for room: the bytes are timed as they arrive, and nothing rolls.
TEST(EscapeKeyWhileOutputHeld, DeleteSplitTwentyMillisecondsAfterItsIntroducerRollsNothing) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(shows(session, ""));
    long long read_so_far = test_support::bytes_read_by(session.pid());
    if (read_so_far < 0) GTEST_SKIP() << "/proc/<pid>/io is not there: this test needs it to time its keys";
    session.stop_output();
    session.type("+\x1b[");
    read_so_far += 3;
    ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far));
    std::this_thread::sleep_for(20ms);
    session.type("3~");
    std::this_thread::sleep_for(3 * EscapeWait);
    session.restart_output();
    EXPECT_TRUE(shows(session, "+")) << session.terminal().text();
    session.type("1");  // the next key is a key of its own
    EXPECT_TRUE(shows(session, "+1")) << session.terminal().text();
    session.type("/");
    EXPECT_NE(session.wait_exit(), -1);
}

// No key can be read at all: a read error. The end of a file, an empty pipe
// and /dev/null are the end of the keys.
TEST(ClosedInput, AClosedStandardInputIsAReadError) {
    const std::string program = TARVOSIAN_BINARY;
    {
        PtySession session({"/bin/sh", "-c", "exec " + program + " 0<&-"}, 25, 80, JobControl::None);
        const int status = session.wait_exit(1000ms);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(session.output(), "tarvosian: cannot read the keys: Bad file descriptor\r\n");
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
    for (const std::string& command :
         {"exec " + program + " </dev/null >/dev/null", ": | " + program + " >/dev/null"}) {
        SCOPED_TRACE(command);
        const int status = test_support::status_within(command, 3000ms);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The pacing's arithmetic holds a frame of any size at any speed.
static_assert(microseconds_to_send(2'148, 240) == 8'950'000);
static_assert(microseconds_to_send(1'000'000, 5) == 200'000'000'000);

// A frame of more than 2,147 bytes on a line that says 9600 baud: the next
// frame waits until the first is through.
TEST(SlowLine, AFrameOverTwoThousandOneHundredFortySevenBytesIsPaced) {
    using Clock = std::chrono::steady_clock;
    // GNU screen's name: blanks are written, not erased, so the first frame is large.
    const std::string command = std::string("stty 9600 && TERM=screen exec ") + TARVOSIAN_BINARY;
    PtySession session({"/bin/sh", "-c", command}, 25, 80, JobControl::None);
    ASSERT_TRUE(shows(session, ""));
    const Clock::time_point first_frame_at = Clock::now();
    session.read_for(20ms);
    const std::size_t first_frame = session.output().size();
    ASSERT_GT(first_frame, 2147u);
    session.type("e");
    const auto on_the_line =
        std::chrono::microseconds(microseconds_to_send(static_cast<std::int64_t>(first_frame), 960));
    session.read_during(std::chrono::duration_cast<std::chrono::milliseconds>(on_the_line / 2));
    EXPECT_EQ(session.output().size(), first_frame) << "a frame sent while the first is still on the line";
    EXPECT_TRUE(shows(session, "e", 5000ms));
    EXPECT_GE(Clock::now() - first_frame_at, on_the_line * 9 / 10);
    session.type("/");
    EXPECT_NE(session.wait_exit(5000ms), -1);
}

// Stop, continue, stop again: each stop gives the modes back and shows the
// cursor, each continue takes the terminal again. With a descriptor free the
// stop is watched through one; under `ulimit -n 3` a handler takes it.
TEST(Stops, ASecondStop) {
    for (const std::string limit : {"", "ulimit -n 3 && "}) {
        SCOPED_TRACE(limit.empty() ? "a descriptor for the stop" : "a handler for the stop");
        PtySession session({"/bin/sh", "-c", limit + "exec " + TARVOSIAN_BINARY}, 25, 80, JobControl::Shell);
        if (!shows(session, "") && session.output().find("error while loading shared libraries") != std::string::npos) {
            GTEST_SKIP() << "this build of the program is linked dynamically (the sanitizers'), and its loader needs a "
                            "descriptor of its own";
        }
        ASSERT_TRUE(shows(session, ""));
        std::string keys;
        for (const char* key : {"e", "+"}) {
            keys += key;
            session.type(key);
            ASSERT_TRUE(shows(session, keys));
            session.signal(SIGTSTP);
            ASSERT_TRUE(session.wait_stopped()) << "stop after \"" << keys << "\"";
            session.read_for(50ms);
            EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
            EXPECT_TRUE(session.terminal().cursor_visible());
            session.signal(SIGCONT);
            ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.cursor_visible(); }));
            ASSERT_TRUE(shows(session, keys));
            EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
        }
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

// The modifier on the screen's modifier line, 0 while none shows.
int shown_modifier(const VirtualTerminal& t) {
    for (int row = 1; row <= t.rows(); ++row) {
        const std::string text = t.row_text(row);
        const std::size_t label = text.find("Modifier: ");
        if (label != std::string::npos) return std::atoi(text.c_str() + label + 10);
    }
    return 0;
}

std::size_t questions_in(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find("\x1b[6n"); at != std::string::npos; at = output.find("\x1b[6n", at + 1)) ++count;
    return count;
}

std::string without_questions(std::string output) {
    for (std::size_t at = output.find("\x1b[6n"); at != std::string::npos; at = output.find("\x1b[6n", at)) {
        output.erase(at, 4);
    }
    return output;
}

// A terminal that takes in 800 bytes a second (an SSH session over a
// congested link) while a key comes every 10 ms, "+" and "e" in turn: more
// than it can show. The screen falls behind the keys by about the 1 KB that
// may go unanswered, and no more later than earlier; every key is still
// taken, and the newest screen shows once the reader catches up.
TEST(RoundTrip, AReaderSlowerThanItsLineStaysBoundedBehindTheKeys) {
    using Clock = std::chrono::steady_clock;
    constexpr int BytesPerSecond = 800;
    PtySession session(TARVOSIAN_BINARY);
    session.answer_questions();
    ASSERT_TRUE(shows(session, ""));
    session.read_for(20ms);
    std::string typed;
    std::vector<Clock::time_point> plus_typed_at;
    const Clock::time_point start = Clock::now();
    const std::size_t read_before = session.output().size();
    // The worst lag in each second.
    std::vector<Clock::duration> worst(8);
    int newest_shown = 0;  // partly drawn digits never count as fewer keys
    for (int tick = 0; tick < 800; ++tick) {
        const char key = tick % 2 == 0 ? '+' : 'e';
        ASSERT_EQ(::write(session.master_fd(), &key, 1), 1);
        typed += key;
        if (key == '+') plus_typed_at.push_back(Clock::now());
        // The reader's pace is kept by the clock, however late a tick comes.
        const auto due = static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() * BytesPerSecond /
            1000);
        const std::size_t read = session.output().size() - read_before;
        if (due > read) session.read_at_most(due - read);
        newest_shown = std::max(newest_shown, shown_modifier(session.terminal()));
        if (newest_shown > 0) {
            Clock::duration& second = worst[static_cast<std::size_t>(tick / 100)];
            second = std::max(second, Clock::now() - plus_typed_at[newest_shown - 1]);
        }
        std::this_thread::sleep_until(start + (tick + 1) * 10ms);
    }
    auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const Clock::duration early = std::max(worst[2], worst[3]);
    const Clock::duration late = std::max(worst[6], worst[7]);
    std::printf("the screen behind the keys by %lld ms at most in seconds 3 and 4, %lld ms in seconds 7 and 8\n",
                ms(early), ms(late));
    EXPECT_LT(late, early + 500ms) << "the lag grew";
    EXPECT_LT(late, 3s);
    EXPECT_GT(newest_shown, 0);
    EXPECT_GT(questions_in(session.output()), 0u);
    EXPECT_TRUE(shows(session, typed, 10000ms)) << "a key lost, or the newest screen never shown";
    session.type("/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A terminal that never answers: a handful of questions, no wait for their
// answers, and otherwise the bytes of a terminal that answers at once.
TEST(RoundTrip, ATerminalThatNeverAnswersCostsNothing) {
    using Clock = std::chrono::steady_clock;
    const std::string keys = "e+e-qq+,1aaz-+e";
    std::string outputs[2];
    for (const bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "answers" : "never answers");
        PtySession session(TARVOSIAN_BINARY);
        if (answers) session.answer_questions();
        ASSERT_TRUE(shows(session, ""));
        Clock::duration slowest{};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Clock::time_point typed_at = Clock::now();
            session.type(keys.substr(i, 1));
            ASSERT_TRUE(shows(session, keys.substr(0, i + 1)));
            slowest = std::max(slowest, Clock::now() - typed_at);
            session.read_for(20ms);  // a total that repeats shows before its frame comes
        }
        EXPECT_LT(slowest, 500ms) << "a frame waited for an answer";
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::size_t asked = questions_in(session.output());
        if (answers) {
            EXPECT_GT(asked, 8u) << "a question after each frame";
        } else {
            EXPECT_GE(asked, 1u);
            EXPECT_LE(asked, 8u) << "more questions for a terminal that never answered";
        }
        outputs[answers ? 1 : 0] = without_questions(session.output());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The program's own console on a pty, in a child: the codes read_key gives
// for the bytes written to the terminal, in order.
std::string codes_read_for(const std::vector<std::string>& reads, std::size_t count) {
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "no pty";
    int codes[2];
    if (::pipe(codes) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::close(codes[0]);
        TerminalConsole console(slave, slave);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char code = console.read_key();
            (void)::write(codes[1], &code, 1);
        }
        ::_exit(0);
    }
    ::close(slave);
    ::close(codes[1]);
    VirtualTerminal terminal;
    auto read_output = [&](std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd output{master, POLLIN, 0};
            if (::poll(&output, 1, 5) > 0 && (output.revents & POLLIN) != 0) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) terminal.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            }
            // The terminal answers the program's questions as they come.
            const std::string answers = terminal.take_answers();
            if (!answers.empty()) (void)::write(master, answers.data(), answers.size());
        }
    };
    read_output(200ms);
    for (const std::string& read : reads) {
        (void)::write(master, read.data(), read.size());
        read_output(20ms);
    }
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        read_output(10ms);
        pollfd pipe_end{codes[0], POLLIN, 0};
        unsigned char code = 0;
        if (::poll(&pipe_end, 1, 0) > 0 && ::read(codes[0], &code, 1) == 1) got += static_cast<char>(code);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    ::close(codes[0]);
    return got;
}

// Cursor reports are never keys, whole or split by a slow link; xterm's
// Shift+F3, which has their shape for row 1, is a key (the code 0).
TEST(RoundTrip, AnswersAreNeverKeysAndShiftF3StaysAKey) {
    const std::string zero(1, '\0');
    struct Case {
        std::vector<std::string> reads;
        std::string codes;
        const char* what;
    };
    const Case cases[] = {
        {{"\x1b[5;1R", "e"}, "e", "an answer, then e"},
        {{"\x1b[", "12;", "40R", "e"}, "e", "an answer split across reads"},
        {{"\x1b[1;2R", "e"}, zero + "e", "Shift+F3, then e"},
        {{"\x1b[1;2R\x1b[5;1R\x1b[1;2R", "e"}, zero + zero + "e", "Shift+F3 around an answer"},
    };
    for (const Case& c : cases) EXPECT_EQ(codes_read_for(c.reads, c.codes.size()), c.codes) << c.what;
}

// An answer still on its way when the terminal is handed back (a quit, an
// ending signal) is read away first: none is left for the shell.
TEST(RoundTrip, NoAnswerLeaksAtTheHandBack) {
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "SIGTERM");
        PtySession session(TARVOSIAN_BINARY);
        session.answer_questions();
        ASSERT_TRUE(shows(session, ""));
        session.read_for(50ms);
        // From here on the terminal is slow to answer.
        session.answer_questions(false);
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        session.read_for(20ms);
        const std::size_t asked = questions_in(session.output());
        ASSERT_GE(asked, 2u);
        if (quit) {
            session.type("/");
        } else {
            session.signal(SIGTERM);
        }
        session.read_for(100ms);
        session.send_held_answers();
        const int status = session.wait_exit();
        ASSERT_NE(status, -1) << "still running";
        EXPECT_EQ(quit ? WIFEXITED(status) : WIFSIGNALED(status), true) << status;
        EXPECT_EQ(session.unread_input(), 0) << "an answer left for the shell";
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

}  // namespace
}  // namespace tarvosian
