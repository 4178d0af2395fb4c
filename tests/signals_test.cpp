// Whatever happens to the program from outside (signals, resizes, a terminal
// that goes away, a flood of bytes), the terminal is left as it was found.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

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

// The terminal's row_text gives a row without its trailing blanks, so the blank that the program
// prints after the colon is left out here.
const std::string Prompt = "                             Roll which die:";
// Looks at row 22 alone: a sign that the program has started painting, not a check of the screen.
// Use shows() where the whole picture matters.
bool shows_main_screen(const VirtualTerminal& t) { return t.row_text(22) == Prompt; }

// `keys` must hold all that was typed since the program started, because the expected screen
// depends on earlier rolls and modifier keys too.
bool shows(PtySession& session, const std::string& keys) { return session.wait_for_screen(screen_after(keys)); }

bool ends_with(const std::string& text, const std::string& end) {
    // The length is compared first, since the subtraction would wrap around for a text shorter
    // than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last show or hide of the cursor in `output` shows it.
bool cursor_shown_last(const std::string& output) {
    // Show and hide differ in their last character only, so searching for the common start finds
    // whichever came last. Output cut off before that character counts as not shown.
    const std::size_t last = output.rfind("\x1b[?25");
    return last != std::string::npos && output.compare(last, 6, "\x1b[?25h") == 0;
}

// Counts from offset `from`, so a test can leave out what came before a mark. `part` must not be
// empty, or the search would stay at one place without end.
std::size_t count_of(const std::string& text, const std::string& part, std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Ending signals (from the user or the system) and crash signals (a fault,
// abort() and so std::terminate) alike.
TEST(Signals, EndingAndCrashSignalsRestoreTheTerminalAndEndByTheSameSignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        // Each signal ends its program, so each needs a new session.
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        // Shows that the program did change the modes and hide the cursor; without this the checks
        // after the signal could pass on a program that had touched nothing.
        EXPECT_FALSE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_FALSE(session.terminal().cursor_visible());
        session.signal(signal_number);
        const int status = session.wait_exit();
        // -1 stands for a program that has not ended, and has to be ruled out before the status
        // macros can mean anything.
        ASSERT_NE(status, -1) << "still running";
        // The parent must see a death by the signal, not an exit status, so a handler that cleans
        // up and then calls exit fails here.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
        EXPECT_TRUE(cursor_shown_last(session.output()));
        EXPECT_TRUE(ends_with(session.output(), "\x1b[?25h")) << "nothing after the cursor is shown";
        EXPECT_TRUE(session.terminal().cursor_visible());
        // The picture stays on the terminal after the end, the roll included; restoring does not
        // clear it.
        EXPECT_EQ(session.terminal().row_text(8), "                               ROLL 2d6:  9");
        EXPECT_EQ(session.terminal().cursor_row(), 5) << "where the program's cursor stands";
        EXPECT_EQ(session.terminal().cursor_column(), 1);
    }
}

// As under nohup, or for a job that a script starts in the background.
TEST(Signals, SignalsIgnoredAtStartStayIgnored) {
    for (const auto& [signal_number, name] :
         {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}, std::pair{SIGQUIT, "QUIT"}}) {
        SCOPED_TRACE(name);
        // An ignored signal stays ignored across exec, and exec keeps the process, so the signal
        // reaches the program and not a shell in between.
        const std::string command = std::string("trap '' ") + name + "; exec " + TARVOSIAN_BINARY;
        PtySession session({"/bin/sh", "-c", command}, 25, 80, JobControl::None);
        ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
        session.signal(signal_number);
        // The key is typed after the signal, so the roll on the screen shows that the program
        // outlived it and still works.
        session.type("e");
        EXPECT_TRUE(shows(session, "e")) << session.terminal().text();
        EXPECT_TRUE(session.running());
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

// A closed standard input is a read error (ClosedInput in
// posix_back_end_test); a closed output is a lost output.
TEST(Signals, ClosedStandardStreams) {
    const std::string program = TARVOSIAN_BINARY;
    // The last command of a pipeline gives the shell's status, so the printf cases also report the
    // program's own exit status. A program killed by a signal there would give 128 plus its
    // number, not 1.
    const std::pair<std::string, int> cases[] = {
        {"exec " + program + " <&-", 1},
        {"exec " + program + " <&- >&- 2>&-", 1},
        {"exec " + program + " >&- 2>&- </dev/null", 1},
        {"printf e | " + program + " >&-", 1},
        {"printf e | " + program + " >&- 2>&-", 1},
    };
    for (const auto& [command, exit_status] : cases) {
        SCOPED_TRACE(command);
        const int status = test_support::status_within(command, 2000ms);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), exit_status);
    }
}

TEST(Signals, StopAndContinueRepaintsOnce) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    // The prompt in row 22 can arrive before the rest of the frame; reading on gives the full size
    // of the first frame for the comparison below.
    session.read_for(50ms);
    const std::size_t first_frame = session.output().size();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    session.read_for(50ms);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
    EXPECT_TRUE(session.terminal().cursor_visible());
    EXPECT_EQ(session.terminal().cursor_row(), 25) << "the shell's prompt goes below the screen";

    // The mark is set once the output of the stop has been read, so what is counted from here
    // belongs to the continue.
    const std::size_t before_continue = session.output().size();
    session.signal(SIGCONT);
    // The old picture may still be on the terminal, where shows() would accept it before anything
    // was repainted. The cursor going hidden again marks the program's return.
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& t) { return !t.cursor_visible(); }));
    ASSERT_TRUE(shows(session, "e"));
    session.read_for(200ms);  // a second repaint would come now
    const std::size_t repaint = session.output().size() - before_continue;
    EXPECT_EQ(count_of(session.output(), "\x1b[2J", before_continue), 1u) << "repainted whole, once";
    // The limit leaves room for the result line, which the first frame did not have, but not for a
    // screen painted twice.
    EXPECT_LE(static_cast<double>(repaint), 1.3 * static_cast<double>(first_frame))
        << "first frame " << first_frame << " B, after the continue " << repaint << " B";
    // Without ICANON keys arrive one by one, without ECHO they are not shown, and without ISIG
    // Ctrl-C and Ctrl-Z arrive as plain bytes.
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.type("+/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

// SIGSTOP cannot be caught: the program only sees the continue, and whoever
// had the terminal meanwhile may have changed its modes and its content.
TEST(Signals, StopFromOutsideAndContinueRepaints) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
    ASSERT_TRUE(session.wait_until(shows_main_screen)) << session.terminal().text();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGSTOP);
    ASSERT_TRUE(session.wait_stopped());
    termios cooked = session.modes_at_start();
    // Plays the shell that resets the modes during the stop. SIGSTOP gives the program no chance
    // to do so, so without this line the modes would still be raw and the last check would prove
    // nothing.
    ASSERT_EQ(::tcsetattr(session.master_fd(), TCSANOW, &cooked), 0);
    session.read_for(50ms);

    const std::size_t before_continue = session.output().size();
    session.signal(SIGCONT);
    // Neither the picture nor the hidden cursor changed during this stop, so a new clear sequence
    // behind the mark is what tells a repaint from the old screen.
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
        return session.output().find("\x1b[2J", before_continue) != std::string::npos;
    })) << "no repaint after the continue";
    ASSERT_TRUE(shows(session, "e"));
    session.read_for(200ms);
    EXPECT_EQ(count_of(session.output(), "\x1b[2J", before_continue), 1u);
    EXPECT_FALSE(session.terminal().cursor_visible());
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.type("/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

TEST(Signals, ResizeRepaintsAtTheNewSize) {
    // One size larger than the 25 by 80 screen, one smaller, and one equal to it.
    for (const auto& [rows, columns] : {std::pair{30, 100}, std::pair{20, 60}, std::pair{25, 80}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type("e");
        ASSERT_TRUE(shows(session, "e"));
        session.read_for(50ms);
        session.resize(rows, columns);
        // The terminal may scroll by itself when it shrinks, so that count is the starting point
        // and only lines scrolled by the program's painting make a difference.
        const int scrolled_by_the_resize = session.terminal().scrolled_lines();
        // The emulator's own reflow is wiped out: the program clears and
        // paints what fits at the top left, nothing wrapped, nothing scrolled.
        ASSERT_TRUE(shows(session, "e")) << session.terminal().text();
        EXPECT_EQ(session.terminal().scrolled_lines(), scrolled_by_the_resize);
        for (int row = 1; row <= rows; ++row) {
            // At 20 x 60 the rows are cut at column 60; at 30 x 100 they still end at column 80.
            EXPECT_LE(static_cast<int>(session.terminal().row_text(row).size()), std::min(columns, 80)) << row;
        }
        if (rows > 25) {
            EXPECT_EQ(session.terminal().row_text(26), "");
        }
        session.type("+");
        ASSERT_TRUE(shows(session, "e+"));
        session.type("/");
        const int status = session.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

TEST(Signals, TerminalHangsUp) {
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.hang_up();
    const auto start = std::chrono::steady_clock::now();
    const int status = session.wait_exit(2000ms);
    ASSERT_NE(status, -1) << "still running after the hang-up";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The program may be ended by SIGHUP or may first notice that its terminal fails and exit with
    // 1; the order of the two is open, so both are accepted.
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGHUP : WEXITSTATUS(status) == 1) << status;
}

// A terminal that takes no output (stopped with XOFF, a hung connection):
// the program waits for room without spinning, and no signal waits with it.
TEST(Signals, ATerminalThatTakesNoOutput) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    // The idle case has nothing left to write when the signal comes; in the other a key has been
    // read and its frame cannot get out.
    for (const bool frame_waiting : {false, true}) {
        for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGTSTP}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + (frame_waiting ? ", a frame waiting" : ", idle"));
            PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
            ASSERT_TRUE(shows(session, ""));
            session.stop_output();
            std::string keys;
            if (frame_waiting) {
                // With the output stopped the screen cannot show that "e" arrived, so the count of
                // bytes read tells when the program has taken the key.
                const long long read_so_far = test_support::bytes_read_by(session.pid());
                session.type("e");
                keys = "e";
                ASSERT_TRUE(test_support::wait_until_read(session.pid(), read_so_far + 1));
            }
            ASSERT_TRUE(session.wait_sleeping(1000ms)) << "state " << session.state() << ": not asleep while it waits";
            session.signal(signal_number);
            const auto sent = std::chrono::steady_clock::now();
            // SIGTSTP leaves a program that has to be continued and ended by a key, while the
            // other three signals end it.
            if (signal_number == SIGTSTP) {
                ASSERT_TRUE(session.wait_stopped(1000ms)) << "not stopped";
                EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
                // The modes have to come back while output is still stuck, so a restore that
                // waited for the output to drain would hang here.
                EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
                session.restart_output();
                session.read_for(50ms);  // what the terminal took in meanwhile
                // The frame held back by the stopped terminal has been read by now, so a clear
                // sequence after this mark comes from the continue.
                const std::size_t before = session.output().size();
                session.signal(SIGCONT);
                ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
                    return session.output().find("\x1b[2J", before) != std::string::npos;
                })) << "no repaint after the continue";
                EXPECT_TRUE(shows(session, keys)) << session.terminal().text();
                EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
                session.type("/");
                const int status = session.wait_exit();
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            } else {
                // The output is still stopped during this wait and is restarted only afterwards,
                // so the program must end without getting its last bytes out.
                const int status = session.wait_exit_unread(1000ms);
                ASSERT_NE(status, -1) << "still running a second after the signal";
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
                session.restart_output();
            }
            EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
        }
    }
}

// Stops and continues faster than the program handles them: of a stop and
// its continue only the newer counts, so the last continue leaves it
// running, the screen painted again whole, with no key lost.
TEST(Signals, StopAndContinueBursts) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    struct Burst {
        int pairs;
        int keys_typed;
    };
    // The first burst is signals alone; the second sends them while 60,000 keys are arriving,
    // which puts stops in the middle of reading and painting.
    for (const Burst burst : {Burst{1000, 0}, Burst{300, 60'000}}) {
        SCOPED_TRACE(std::to_string(burst.pairs) + " pairs, " + std::to_string(burst.keys_typed) + " keys");
        PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Shell);
        ASSERT_TRUE(shows(session, ""));
        std::string keys;
        // Two of the five keys are rolls, 24,000 in the long burst. Rolls continue the draws, so a
        // lost or doubled roll key shifts the totals after it and shows in the last screen.
        for (int i = 0; i < burst.keys_typed; ++i) keys += "e+r-?"[i % 5];
        // The thread gets a copy of the process id, so it does not touch the session while this
        // thread is typing into it.
        const pid_t program = session.pid();
        std::thread signals([&] {
            for (int i = 0; i < burst.pairs; ++i) {
                ::kill(program, SIGTSTP);
                ::kill(program, SIGCONT);
            }
        });
        session.type(keys);
        // After the join the last signal sent is a SIGCONT, which is what the checks below rely
        // on.
        signals.join();
        // The program has handled the last continue once it sleeps with
        // nothing more to write (the frames of the burst may fill the pty).
        ASSERT_TRUE(
            test_support::eventually([&] { return session.read_for(20ms).empty() && session.state() == 'S'; }, 10s))
            << "state " << session.state();
        // The program is idle by now, so one comparison is enough and no later frame can hide a
        // wrong one.
        EXPECT_TRUE(test_support::difference(session.terminal(), screen_after(keys)).empty())
            << session.terminal().text();
        EXPECT_FALSE(session.terminal().cursor_visible()) << "the last thing written is a stop";
        EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
        session.type("+/");
        const int status = session.wait_exit();
        // A program left stopped by the burst would not read the "/" and would not end.
        ASSERT_NE(status, -1) << "still running: stopped after the burst";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    }
}

// Started with "&": the shell stops the program when it takes the terminal,
// and "fg" lets it take it, in raw mode, with one frame.
TEST(Signals, StartedInTheBackgroundThenBroughtToTheForeground) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    PtySession session(TARVOSIAN_BINARY, 25, 80, JobControl::Background);
    // A background process that changes the terminal's modes gets SIGTTOU, which stops it before
    // the change is made; so the modes are still the shell's and no frame has been written.
    ASSERT_TRUE(session.wait_stopped()) << "not stopped in the background";
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "the modes are the shell's";
    EXPECT_EQ(session.read_for(50ms), "") << "nothing drawn from the background";
    session.bring_to_foreground();
    ASSERT_TRUE(shows(session, "")) << session.terminal().text();
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw in the foreground";
    session.type("e");
    EXPECT_TRUE(shows(session, "e")) << session.terminal().text();
    // Counts over the whole output: a second one would mean a frame from the background as well,
    // or a full clear for the roll.
    EXPECT_EQ(count_of(session.output(), "\x1b[2J"), 1u) << "one frame of the whole screen";
    session.type("/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

// With no file descriptor to spare the signals work all the same.
TEST(Signals, NoFreeFileDescriptor) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    // With a limit of 3, descriptors 0 to 2 are the last ones, so a pipe or file opened by the
    // program would fail.
    const std::string command = std::string("ulimit -n 3 && exec ") + TARVOSIAN_BINARY;
    PtySession session({"/bin/sh", "-c", command}, 25, 80, JobControl::Shell);
    // The skip needs both a screen that did not come and the loader's own message; a failure of
    // another kind goes on to the assertion below.
    if (!shows(session, "") && session.output().find("error while loading shared libraries") != std::string::npos) {
        GTEST_SKIP() << "this build of the program is linked dynamically (the sanitizers'), and its loader needs a "
                        "descriptor of its own";
    }
    ASSERT_TRUE(shows(session, "")) << session.terminal().text();
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    std::size_t before = session.output().size();
    session.resize(30, 100);
    // The screen after "e" was there before the resize, so the wait looks for a new clear sequence
    // before it compares the picture.
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
        return session.output().find("\x1b[2J", before) != std::string::npos;
    })) << "no repaint after a resize";
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_stopped());
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start())) << "cooked while stopped";
    before = session.output().size();
    session.signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
        return session.output().find("\x1b[2J", before) != std::string::npos;
    })) << "no repaint after the continue";
    ASSERT_TRUE(shows(session, "e"));
    session.signal(SIGTERM);
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
    EXPECT_TRUE(session.terminal().cursor_visible());
}

// A stop with no shell to come back to (the program leads its own session):
// the kernel drops it, and the program takes the terminal back at once.
TEST(Signals, AStopTheKernelDrops) {
    if (!test_support::process_states_shown()) GTEST_SKIP() << test_support::no_process_states;
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(shows(session, ""));
    session.type("e");
    ASSERT_TRUE(shows(session, "e"));
    // The program gives the terminal back before it tries to stop. As the stop does not happen and
    // no SIGCONT is sent, it has to repaint by itself, and that output comes after this mark.
    const std::size_t before = session.output().size();
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until([&](const VirtualTerminal&) {
        return session.output().find("\x1b[2J", before) != std::string::npos;
    })) << "no repaint after the stop";
    ASSERT_TRUE(shows(session, "e"));
    // Asleep rules out both a program that did stop and one that tries to stop again and again.
    ASSERT_TRUE(session.wait_sleeping());
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
    EXPECT_FALSE(session.terminal().cursor_visible());
    session.type("+");
    EXPECT_TRUE(shows(session, "e+"));
    session.type("/");
    const int status = session.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Signals, OutputPipeClosed) {
    int keys[2];
    int screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    const pid_t pid = ::fork();
    // The child closes its copy of screen[0]; if it kept one, the pipe would still have a reader
    // after the parent's close and the writes would not fail. Should exec fail, status 127 differs
    // from the 1 expected below.
    if (pid == 0) {
        ::dup2(keys[0], STDIN_FILENO);
        ::dup2(screen[1], STDOUT_FILENO);
        ::close(keys[1]);
        ::close(screen[0]);
        ::execl(TARVOSIAN_BINARY, TARVOSIAN_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(keys[0]);
    ::close(screen[1]);
    ASSERT_EQ(::write(keys[1], "e", 1), 1);
    char first[64];
    // One byte read proves that the program has started and is writing, so the close hits a
    // running program and not one still loading.
    ASSERT_GT(::read(screen[0], first, sizeof first), 0);  // the program is drawing
    ::close(screen[0]);
    ASSERT_EQ(::write(keys[1], "+", 1), 1);  // its next frame has nowhere to go
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    // Polls without blocking, so a program that goes on running fails the test after a second and
    // does not hang it.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        ::usleep(10'000);
    }
    ::close(keys[1]);
    // Kills and collects the child before failing, so that no process is left behind.
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still running a second after its output closed";
    }
    // A write to a pipe without a reader raises SIGPIPE, which kills a process by default; the
    // program has to exit by itself with 1.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Keys, OneByteAtATimeOrAllAtOnce) {
    // The text is in two literals because a hex escape takes in all hex digits that follow:
    // "\x1be" would be one escape, not Escape and then "e". The sequences contain digits that are
    // menu keys when typed alone.
    const std::string bytes =
        "e\x1b[A+\x1bOP-r\x1b[1;5C8\x1b[15;2~\xc3\xa9q\x1b"
        "e,";
    const std::string keys = test_support::decode(bytes, true);
    // The same, except that the Escape and "e" typed apart are two keys.
    const std::string keys_apart = test_support::decode_typed_apart(bytes);
    // If both decodings agreed, the two parts below would expect the same screen and could not
    // tell fast typing from slow.
    ASSERT_NE(keys_apart, keys);
    {
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        session.type(bytes);
        EXPECT_TRUE(shows(session, keys)) << session.terminal().text();
    }
    {
        PtySession session(TARVOSIAN_BINARY);
        ASSERT_TRUE(session.wait_until(shows_main_screen));
        long long read_so_far = test_support::bytes_read_by(session.pid());
        if (read_so_far < 0) GTEST_SKIP() << "/proc/<pid>/io is not there: this part needs it to time its keys";
        // The next byte waits until the last one has been read, so that the program does not find
        // several bytes in one read.
        for (const char byte : bytes) {
            session.type(std::string(1, byte));
            ASSERT_TRUE(test_support::wait_until_read(session.pid(), ++read_so_far));
            ::usleep(20'000);  // well inside the Escape wait, beyond the burst window
        }
        EXPECT_TRUE(shows(session, keys_apart)) << session.terminal().text();
    }
}

TEST(Keys, AFloodOfRandomBytes) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(424242);
    std::string bytes;
    while (bytes.size() < 300'000) {
        const auto byte = static_cast<char>(random() % 256);
        // "/" quits the program, so it is left out of the flood.
        if (byte != '/') bytes += byte;
    }
    PtySession session(TARVOSIAN_BINARY);
    ASSERT_TRUE(session.wait_until(shows_main_screen));
    session.type(bytes);
    // The flood may end in an Escape or half a sequence; after the pause the "+" is a key by
    // itself and not part of that.
    session.read_for(300ms);  // longer than the Escape wait
    ASSERT_TRUE(session.running());
    session.type("+");
    session.read_for(50ms);
    // A roll at the end puts a total on the screen that depends on the rolls and the modifier
    // before it, so one wrongly decoded roll key in the flood can show.
    session.type("e");
    // Every byte decoded as at once: the same rolls, the same modifier, the
    // same last screen as the model's after the same keys.
    const ScreenModel expected = screen_after(test_support::decode(bytes, true) + "+e");
    // The longer limit gives the program time to work through a backlog of 300,000 bytes.
    EXPECT_TRUE(session.wait_for_screen(expected, 10s)) << test_support::difference(session.terminal(), expected);
    session.type("/");
    const int status = session.wait_exit(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(session.modes(), session.modes_at_start()));
}

}  // namespace
}  // namespace tarvosian
