#include "tests/support/stand_in_shell.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvosian::test_support {

void run_as_job(const std::function<void()>& start_job, int report_fd, bool background, int foreground_fd) {
    // The job waits on `go` until its group is set up, so that it never runs
    // (or stops) in the shell's group.
    int go[2];
    if (::pipe(go) != 0) ::_exit(126);
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        char byte;
        ::close(go[1]);
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        start_job();
        ::_exit(127);
    }
    ::setpgid(job, job);
    (void)::signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from the shell's own group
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

}  // namespace tarvosian::test_support
