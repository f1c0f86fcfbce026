#pragma once

#include <QtCore/QString>

#ifdef Q_OS_UNIX
#    include <csignal>

#    include <sys/wait.h>
#    include <unistd.h>
#endif

// Runs check in a forked child, so that a crash (a stack overflow) fails one row instead of the
// whole test run. Returns an empty string when check returned true, otherwise what went wrong.
template<typename Check>
QString runInChild(Check check)
{
#ifdef Q_OS_UNIX
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("fork failed");
    if (pid == 0) {
        // The test framework's crash handler would carry on with the child's copy of the run.
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGBUS, SIG_DFL);
        std::signal(SIGABRT, SIG_DFL);
        ::_exit(check() ? 0 : 1); // nothing is destroyed: deep values die with the process
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return QStringLiteral("waitpid failed");
    if (WIFSIGNALED(status))
        return QStringLiteral("the child was killed by signal %1").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return QStringLiteral("the child's check failed");
    return QString();
#else
    return check() ? QString() : QStringLiteral("the check failed");
#endif
}
