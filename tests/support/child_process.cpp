/*
 * Forks a child onto the given terminal and runs the program there, either directly or through
 * run_as_job. Two pipes link parent and child: one brings the job's pid back before the
 * constructor returns, the other later carries the request for the foreground. The child's wait
 * status is stored once it is reaped, and that stored value decides whether the destructor still
 * has a process to kill. The free functions read process states from /proc and run shell commands,
 * with their output captured or under a time limit.
 */
#include "tests/support/child_process.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/openpty.hpp"
#include "tests/support/stand_in_shell.hpp"

namespace tarvosian::test_support {

using namespace std::chrono_literals;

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

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, int terminal_fd, int parent_only_fd,
                           JobControl job_control) {
    int report[2];
    int foreground[2];
    if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(foreground) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // A master side left open in the child would keep the terminal from hanging up when the
        // parent closes its own.
        if (parent_only_fd >= 0) ::close(parent_only_fd);
        ::close(report[0]);
        ::close(foreground[1]);
        ::login_tty(terminal_fd);
        if (job_control != JobControl::None) {
            run_as_job([&] { exec_program(command); }, report[1], job_control == JobControl::Background, foreground[0]);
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

ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (foreground_request_ >= 0) ::close(foreground_request_);
}

bool ChildProcess::ended() {
    int status = 0;
    // Reaps at most once: after that the stored status answers, and waitpid is not asked about a
    // pid that is gone.
    if (status_ < 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_ >= 0;
}

void ChildProcess::signal(int signal_number) const { ::kill(program_pid_, signal_number); }

bool ChildProcess::bring_to_foreground() const {
    return foreground_request_ >= 0 && ::write(foreground_request_, "f", 1) == 1;
}

char process_state(pid_t pid) {
    const std::string stat = proc_line(pid, "stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the end. In "12 (a) b) S 1" the last ')' is at 8 and the state 'S' at 10.
    const std::size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() ? stat[state + 2] : '\0';
}

bool process_states_shown() { return process_state(::getpid()) != '\0'; }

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
    // Reads to end of file before pclose, so a command with much output is not stuck on a full
    // pipe; appending by length keeps null bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, program)) > 0;) output.append(buffer, n);
    const int ended = ::pclose(program);
    if (status != nullptr) *status = ended;
    return output;
}

int status_within(const std::string& command, std::chrono::milliseconds timeout) {
    // Parent and child both call setpgid, so the group exists whichever runs first, and kill(-pid)
    // on timeout also reaches processes the shell started in that group.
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
