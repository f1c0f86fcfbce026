#ifndef ORNCOMMON_TESTS_CORE_CONFINEDCHILD_H
#define ORNCOMMON_TESTS_CORE_CONFINEDCHILD_H

// Runs a test body in a forked child that can change nothing outside its fixture.
//
// Every test that walks a tree to remove it runs this way: a walk that climbs one level too far
// as root would otherwise remove the machine's files. As root, the child enters a private mount
// namespace in which the fixture is bound onto itself and every other mount is remounted
// read-only (and checked to be so); run as another user, the child is unprivileged already and
// can only reach what that user owns. A crash shows as a failed test, not a dead test run.
//
//     ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] { QVERIFY(...); });
//
// The body uses QVERIFY and QCOMPARE as usual; their messages are printed by the child. It must
// not QSKIP: decide that before the child runs.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtTest/QtTest>

#include <functional>

#ifdef Q_OS_LINUX
#    include <cerrno>
#    include <cstdio>
#    include <cstdlib>
#    include <cstring>

#    include <grp.h>
#    include <sched.h>
#    include <sys/mount.h>
#    include <sys/statvfs.h>
#    include <sys/wait.h>
#    include <unistd.h>
#endif

namespace ConfinedChild {

enum class As {
    Caller, // the test's own user: root confined to the fixture, or an unprivileged user
    // Without permission overrides: as root, uid and gid 65534 without supplementary groups (as
    // setpriv --reuid=65534 --regid=65534 --clear-groups makes it); otherwise the caller, who
    // has none. The fixture must then belong to that user (unprivilegedUser()).
    Unprivileged,
};

#ifdef Q_OS_LINUX
// The uid and gid that an As::Unprivileged child runs as.
inline uid_t unprivilegedUser()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}
inline gid_t unprivilegedGroup()
{
    return ::geteuid() == 0 ? 65534 : ::getegid();
}
#endif

struct Outcome
{
    enum { Passed, Failed, Skipped } verdict;
    QString message;
};

#ifdef Q_OS_LINUX

namespace Detail {

constexpr int SkipStatus = 77;

// A mount point as /proc/self/mountinfo spells it, with its octal escapes ("\040") decoded.
inline QByteArray unescape(const QByteArray &field)
{
    QByteArray result;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            result.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            result.append(field.at(i));
        }
    }
    return result;
}

inline bool isAtOrBelow(const QByteArray &path, const QByteArray &root)
{
    return path == root || path.startsWith(root + '/');
}

// Makes every mount but root read-only in a new mount namespace; the reason when it cannot.
inline QString confineTo(const QByteArray &root)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("cannot enter a private mount namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(root.constData(), root.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return QStringLiteral("cannot bind the fixture onto itself: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the mount table");
    QList<QByteArray> mountPoints;
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 6)
            continue;
        const QByteArray mountPoint = unescape(fields.at(4));
        if (isAtOrBelow(mountPoint, root))
            continue;
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        for (const QByteArray &option : fields.at(5).split(',')) {
            if (option == "nosuid")
                flags |= MS_NOSUID;
            else if (option == "nodev")
                flags |= MS_NODEV;
            else if (option == "noexec")
                flags |= MS_NOEXEC;
            else if (option == "noatime")
                flags |= MS_NOATIME;
            else if (option == "nodiratime")
                flags |= MS_NODIRATIME;
            else if (option == "relatime")
                flags |= MS_RELATIME;
        }
        ::mount(nullptr, mountPoint.constData(), nullptr, flags, nullptr);
        mountPoints.append(mountPoint);
    }
    // What a path reaches is the top mount at it: each of those must be read-only now.
    for (const QByteArray &mountPoint : mountPoints) {
        struct statvfs status;
        if (::statvfs(mountPoint.constData(), &status) == 0 && !(status.f_flag & ST_RDONLY))
            return QStringLiteral("cannot make %1 read-only").arg(QFile::decodeName(mountPoint));
    }
    struct statvfs status;
    if (::statvfs(root.constData(), &status) != 0 || (status.f_flag & ST_RDONLY))
        return QStringLiteral("the fixture is not writable in the mount namespace");
    return QString();
}

inline QString dropToNobody()
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
        || ::setresuid(65534, 65534, 65534) != 0 || ::geteuid() != 65534)
        return QStringLiteral("cannot become uid 65534: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace Detail

// In a confined child run as root: becomes uid and gid 65534 without groups, so that permission
// bits stop it from here on (as setpriv --reuid=65534 --regid=65534 --clear-groups). The reason
// when that fails, else empty.
inline QString dropPrivileges()
{
    return Detail::dropToNobody();
}

inline Outcome run(const QString &fixture, As as, const std::function<void()> &body)
{
    const bool root = ::geteuid() == 0;
    char *resolved = ::realpath(QFile::encodeName(fixture).constData(), nullptr);
    if (!resolved)
        return {Outcome::Failed, QStringLiteral("the fixture has no real path")};
    const QByteArray rootPath(resolved);
    std::free(resolved);

    int reasons[2];
    if (::pipe(reasons) != 0)
        return {Outcome::Failed, QStringLiteral("no pipe")};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(reasons[0]);
        ::close(reasons[1]);
        return {Outcome::Failed, QStringLiteral("cannot fork")};
    }
    if (pid == 0) {
        ::close(reasons[0]);
        QString reason = root ? Detail::confineTo(rootPath) : QString();
        if (reason.isEmpty() && root && as == As::Unprivileged)
            reason = Detail::dropToNobody();
        if (!reason.isEmpty()) {
            const QByteArray text = reason.toUtf8();
            const ssize_t written = ::write(reasons[1], text.constData(), size_t(text.size()));
            Q_UNUSED(written);
            ::_exit(Detail::SkipStatus);
        }
        ::close(reasons[1]);
        body();
        const bool failed = QTest::currentTestFailed();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failed ? 1 : 0);
    }
    ::close(reasons[1]);
    QByteArray reason;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(reasons[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            reason.append(buffer, int(n));
    }
    ::close(reasons[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {Outcome::Passed, QString()};
    if (WIFEXITED(status) && WEXITSTATUS(status) == Detail::SkipStatus)
        return {Outcome::Skipped, QString::fromUtf8(reason)};
    if (WIFSIGNALED(status))
        return {Outcome::Failed,
                QStringLiteral("the child died of signal %1").arg(WTERMSIG(status))};
    return {Outcome::Failed, QStringLiteral("the child failed (its messages are above)")};
}

#else

inline Outcome run(const QString &, As, const std::function<void()> &)
{
    return {Outcome::Skipped, QStringLiteral("needs Linux mount namespaces")};
}

#endif

} // namespace ConfinedChild

#define ORN_RUN_CONFINED(fixture, as, ...) \
    do { \
        const ConfinedChild::Outcome orn_outcome \
            = ConfinedChild::run((fixture), (as), (__VA_ARGS__)); \
        if (orn_outcome.verdict == ConfinedChild::Outcome::Skipped) \
            QSKIP(qPrintable(orn_outcome.message)); \
        if (orn_outcome.verdict == ConfinedChild::Outcome::Failed) \
            QFAIL(qPrintable(orn_outcome.message)); \
    } while (false)

#endif // ORNCOMMON_TESTS_CORE_CONFINEDCHILD_H
