#include "tests/support/pty_session.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

namespace tarvosian::test_support {

namespace {

// The first line of a /proc file of the process, empty when there is none.
std::string proc_line(pid_t pid, const char* name) {
    std::string line;
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[512] = {};
        if (std::fgets(buffer, sizeof buffer, file) != nullptr) line = buffer;
        (void)std::fclose(file);
    }
    return line;
}

[[noreturn]] void exec_program(const std::vector<std::string>& command) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT leaves no core file behind
    ::setenv("TERM", "xterm", 1);
    std::vector<char*> arguments = argument_list(command);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
}

// The session leader of the terminal, doing what a shell does for a job:
// its own process group, in the foreground or, until a byte comes on
// `foreground_fd`, in the background. It ends as the program ended.
[[noreturn]] void run_as_job(const std::vector<std::string>& command, int report_fd, bool background,
                             int foreground_fd) {
    int go[2];
    if (::pipe(go) != 0) ::_exit(126);
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        char byte;
        ::close(go[1]);
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        exec_program(command);
    }
    ::setpgid(job, job);
    (void)::signal(SIGTTOU, SIG_IGN);
    if (!background) ::tcsetpgrp(STDIN_FILENO, job);
    ::close(go[1]);  // the job may start
    [[maybe_unused]] auto reported = ::write(report_fd, &job, sizeof job);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(job, &status, background ? WNOHANG : 0);
        if (ended == job || (ended < 0 && errno != EINTR)) break;
        pollfd request{foreground_fd, POLLIN, 0};
        char byte;
        if (background && ::poll(&request, 1, 10) > 0 && ::read(foreground_fd, &byte, 1) == 1) {
            ::tcsetpgrp(STDIN_FILENO, job);
            ::kill(-job, SIGCONT);
        }
    }
    if (WIFSIGNALED(status)) {
        (void)::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& command, int rows, int columns, JobControl job_control)
    : terminal_(rows, columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::tcgetattr(slave_, &modes_at_start_);
    int report[2];
    int foreground[2];
    if (::pipe(report) != 0 || ::pipe(foreground) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        ::close(report[0]);
        ::close(foreground[1]);
        ::login_tty(slave_);
        if (job_control != JobControl::None) {
            run_as_job(command, report[1], job_control == JobControl::Background, foreground[0]);
        }
        ::close(foreground[0]);
        exec_program(command);
    }
    ::close(report[1]);
    ::close(foreground[0]);
    foreground_request_ = foreground[1];
    program_pid_ = pid_;
    if (job_control != JobControl::None &&
        ::read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_) {
        program_pid_ = -1;
    }
    ::close(report[0]);
}

PtySession::~PtySession() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (foreground_request_ >= 0) ::close(foreground_request_);
}

void PtySession::type(std::string_view keys) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!keys.empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the program takes no keys");
        pollfd master{master_, POLLOUT, 0};
        if (::poll(&master, 1, 10) > 0 && (master.revents & POLLOUT) != 0) {
            const ssize_t written = ::write(master_, keys.data(), std::min<std::size_t>(keys.size(), 1024));
            if (written < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("writing to the pty failed");
            if (written > 0) keys.remove_prefix(static_cast<std::size_t>(written));
        }
        read_available(0ms);
    }
}

std::size_t PtySession::read_available(std::chrono::milliseconds wait, std::size_t at_most) {
    if (master_ < 0) {
        std::this_thread::sleep_for(wait);
        return 0;
    }
    pollfd master{master_, POLLIN, 0};
    if (::poll(&master, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char buffer[65536];
    const ssize_t count = ::read(master_, buffer, std::min(sizeof buffer, at_most));
    if (count <= 0) return 0;
    output_.append(buffer, static_cast<std::size_t>(count));
    terminal_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
    return static_cast<std::size_t>(count);
}

std::string PtySession::read_for(std::chrono::milliseconds quiet) {
    const std::size_t start = output_.size();
    while (read_available(quiet) > 0) {
    }
    return output_.substr(start);
}

bool PtySession::wait_until(const std::function<bool(const VirtualTerminal&)>& done,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(terminal_)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_available(10ms);
    }
    return true;
}

bool PtySession::wait_for_screen(const ScreenModel& expected, std::chrono::milliseconds timeout) {
    return wait_until([&](const VirtualTerminal& t) { return difference(t, expected).empty(); }, timeout);
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        read_available(10ms);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    read_for(50ms);
    return status_;
}

int PtySession::wait_exit_unread(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

void PtySession::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
    terminal_.resize(rows, columns);
}

void PtySession::signal(int signal_number) const { ::kill(program_pid_, signal_number); }

bool PtySession::wait_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (state() != 'T' && state() != 't') {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_available(10ms);
    }
    return true;
}

char PtySession::state() const {
    const std::string stat = proc_line(program_pid_, "stat");
    const std::size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() ? stat[state + 2] : '\0';
}

bool PtySession::wait_sleeping(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (state() != 'S') {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_available(1ms);
    }
    return true;
}

void PtySession::bring_to_foreground() {
    if (foreground_request_ >= 0 && ::write(foreground_request_, "f", 1) != 1) {
        throw std::runtime_error("the stand-in shell is gone");
    }
}

void PtySession::hang_up() {
    ::close(master_);
    master_ = -1;
    ::close(slave_);
    slave_ = -1;
}

void PtySession::stop_output() const { ::tcflow(slave_, TCOOFF); }

void PtySession::restart_output() const { ::tcflow(slave_, TCOON); }

std::size_t PtySession::read_at_most(std::size_t count) { return count == 0 ? 0 : read_available(0ms, count); }

void PtySession::read_during(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) read_available(1ms);
}

int PtySession::shared_description_flags() const { return ::fcntl(slave_, F_GETFL); }

termios PtySession::modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
}

std::vector<char*> argument_list(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

std::string output_of(const std::string& command, int* status) {
    std::string output;
    FILE* program = ::popen(command.c_str(), "r");
    if (program == nullptr) {
        if (status != nullptr) *status = -1;
        return output;
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, program)) > 0;) output.append(buffer, n);
    const int ended = ::pclose(program);
    if (status != nullptr) *status = ended;
    return output;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int status_within(const std::string& command, std::chrono::milliseconds timeout) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

}  // namespace tarvosian::test_support
