#pragma once

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace esp::test {

// How a child process ended, and what it sent back.
struct ChildOutcome {
    bool exited = false;   // ended by itself
    int exitCode = -1;     // when exited
    int signal = 0;        // the signal that ended it, otherwise
    bool timedOut = false; // ended by the deadline: the work hung
    QByteArray output;
};

// Runs `work` in a forked child that is killed (SIGALRM) if it is not done within `seconds`,
// so that an operation that hangs fails its test instead of stopping the suite. What `work`
// returns comes back as `output`. With `unprivileged`, a child running as root first becomes
// the user "nobody", so that file permissions bind it. Call only from a single-threaded process.
inline ChildOutcome runInChild(const std::function<QByteArray()>& work, unsigned seconds = 5,
                               bool unprivileged = false) {
    ChildOutcome outcome;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return outcome;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(seconds);
        if (unprivileged && ::geteuid() == 0) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(125);
        }
        const QByteArray result = work();
        for (qsizetype sent = 0; sent < result.size();) {
            const ssize_t n = ::write(pipeFds[1], result.constData() + sent,
                                      static_cast<size_t>(result.size() - sent));
            if (n <= 0)
                ::_exit(126);
            sent += n;
        }
        ::_exit(0); // no exit handlers: they belong to the parent
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return outcome;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.output.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.timedOut = outcome.signal == SIGALRM;
    return outcome;
}

} // namespace esp::test
