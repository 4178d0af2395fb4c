// The stand-in job-control shell: the job's own process group, the terminal
// given to it (at once, or on "fg" with a continue), and the shell ending as
// the job ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/openpty.hpp"
#include "tests/support/stand_in_shell.hpp"

namespace tarvosian::test_support {
namespace {

using namespace std::chrono_literals;

// What the job sees of itself, as one line: its pid, its process group, the
// terminal's foreground group, its session.
void report_to(int fd) {
    // The fields stand in the order in which next_seen() scans them, and the newline ends its
    // reading. With shell 100 and foreground job 101 the line is "101 101 101 100".
    const std::string line = std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + " " +
                             std::to_string(::tcgetpgrp(STDIN_FILENO)) + " " + std::to_string(::getsid(0)) + "\n";
    // A direct write leaves nothing in a stdio buffer, which the jobs' _exit would drop.
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
}

struct Seen {
    pid_t pid = -1, group = -1, foreground = -1, session = -1;
};

// A shell on a pseudo-terminal of its own, leading that terminal's session,
// running one job.
class ShellRun {
public:
    // The job is a plain function pointer, so the tests' lambdas capture nothing and get the
    // pipe's write end as their argument.
    ShellRun(bool background, void (*job)(int seen_fd)) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || ::pipe(report_) != 0 ||
            ::pipe(foreground_) != 0 || ::pipe(seen_) != 0) {
            throw std::runtime_error("no pty or pipes");
        }
        shell_ = ::fork();
        if (shell_ == 0) {
            ::close(master_);
            ::close(report_[0]);
            ::close(foreground_[1]);
            ::close(seen_[0]);
            ::login_tty(slave_);
            const int seen_fd = seen_[1];
            run_as_job([&] { job(seen_fd); }, report_[1], background, foreground_[0]);
        }
        ::close(report_[1]);
        ::close(foreground_[0]);
        ::close(seen_[1]);
        // Blocks until the shell reports the job's pid. The parent's own write end has to be
        // closed first, or a shell that died without reporting would leave this read waiting
        // forever.
        if (::read(report_[0], &reported_job_, sizeof reported_job_) != sizeof reported_job_) reported_job_ = -1;
    }
    ~ShellRun() {
        // A status of 0 or more means status() has already reaped the shell; its pid may then
        // belong to another process and must not be signalled.
        if (status_ < 0) {
            ::kill(shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
        for (int fd : {master_, slave_, report_[0], foreground_[1], seen_[0]}) ::close(fd);
    }
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    // The job's next report; all -1 when none comes within two seconds.
    Seen next_seen() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        char byte = 0;
        while (byte != '\n' && std::chrono::steady_clock::now() < deadline) {
            // Polls in steps of 10 ms so that the deadline is checked even when no byte comes, and
            // takes one byte at a time so that a report queued behind this one stays in the pipe
            // for the next call.
            pollfd seen{seen_[0], POLLIN, 0};
            if (::poll(&seen, 1, 10) > 0 && ::read(seen_[0], &byte, 1) == 1) line += byte;
        }
        Seen s;
        // No input at all, or a line cut off before its fourth number, falls short of four
        // conversions and gives the default Seen.
        if (std::sscanf(line.c_str(), "%d %d %d %d", &s.pid, &s.group, &s.foreground, &s.session) != 4) return {};
        return s;
    }
    void bring_to_foreground() { ASSERT_EQ(::write(foreground_[1], "f", 1), 1); }
    // The shell's wait status, or -1 when it has not ended within two seconds.
    int status() {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // Once reaped, the stored status is returned at once, since a second waitpid on the same
        // pid would fail.
        while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(shell_, &status, WNOHANG) == shell_) status_ = status;
            std::this_thread::sleep_for(2ms);
        }
        return status_;
    }
    pid_t shell() const { return shell_; }
    pid_t reported_job() const { return reported_job_; }

private:
    int master_ = -1, slave_ = -1;
    int report_[2] = {-1, -1}, foreground_[2] = {-1, -1}, seen_[2] = {-1, -1};
    pid_t shell_ = -1;
    pid_t reported_job_ = -1;
    int status_ = -1;
};

TEST(StandInShell, StartsTheJobInTheForegroundInAGroupOfItsOwn) {
    ShellRun run(false, [](int seen_fd) {
        report_to(seen_fd);
        ::_exit(7);
    });
    const Seen seen = run.next_seen();
    ASSERT_GT(seen.pid, 0) << "the job did not start";
    EXPECT_EQ(seen.pid, run.reported_job()) << "the shell reports another process as the job";
    EXPECT_EQ(seen.group, seen.pid) << "the job is not in a process group of its own";
    EXPECT_EQ(seen.foreground, seen.pid) << "the job's group does not have the terminal";
    EXPECT_EQ(seen.session, run.shell()) << "the job is not in the shell's session";
    const int status = run.status();
    // A timeout's -1 fails here too: its low seven bits are not zero, so WIFEXITED is false.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the shell does not end with the job's exit status";
}

TEST(StandInShell, KeepsABackgroundJobOffTheTerminalUntilFgThenContinuesIt) {
    ShellRun run(true, [](int seen_fd) {
        report_to(seen_fd);
        (void)::raise(SIGSTOP);  // as a job stops on reading from the terminal in the background
        report_to(seen_fd);
        ::_exit(0);
    });
    const Seen before = run.next_seen();
    ASSERT_GT(before.pid, 0) << "the job did not start";
    EXPECT_EQ(before.group, before.pid);
    EXPECT_NE(before.foreground, before.group) << "a background job has the terminal";
    // Silence is the expected result, so this call waits its full two seconds; a line here would
    // be the job's second report.
    EXPECT_EQ(run.next_seen().pid, -1) << "the stopped job ran on before fg";
    run.bring_to_foreground();
    const Seen after = run.next_seen();
    // The same pid shows that the stopped process itself went on to its second report; a timeout
    // would give -1.
    ASSERT_EQ(after.pid, before.pid) << "fg did not continue the job";
    EXPECT_EQ(after.foreground, after.group) << "fg did not give the job the terminal";
    const int status = run.status();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StandInShell, DiesOfTheSignalThatKilledTheJob) {
    // The default action is set first because an inherited ignored SIGTERM would let the job reach
    // _exit(0), and WIFSIGNALED would be false.
    ShellRun run(false, [](int) {
        (void)::signal(SIGTERM, SIG_DFL);
        (void)::raise(SIGTERM);
        ::_exit(0);
    });
    const int status = run.status();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace tarvosian::test_support
