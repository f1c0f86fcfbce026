// Moves that mv makes and FileInfo::rename() does not yet make. Not registered with CTest: each
// function here fails today, and moves into tst_fileinfo.cpp once the library makes the move.
//
// Build by hand against a build tree, for example:
//   g++ -std=c++17 -fPIC tst_movelimits.cpp -Ibuild/ci-qt5/include -Lbuild/ci-qt5/src \
//       -lornCommon-qt5 $(pkg-config --cflags --libs Qt5Core Qt5Test) -o tst_movelimits

#include <ornCommon/core/fileinfo.h>

#include "confinedchild.h"

#include <QtTest/QtTest>

#ifdef Q_OS_LINUX
#    include <fcntl.h>
#    include <sys/mount.h>
#    include <sys/resource.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

using namespace ORN::Common::Core;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

#ifdef Q_OS_LINUX
// A chain of depth directories "d" below root, by descriptors, with a file at the bottom.
bool makeChain(const QString &root, int depth)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int child = ::mkdirat(fd, "d", 0755) == 0
                              ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    return file >= 0 && ::close(file) == 0;
}
#endif

} // namespace

class tst_MoveLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeDeeperThanHalfTheDescriptorLimit();
};

// A chain of 600 directories (a path of 1.2 kB, well below PATH_MAX) moves to another file system
// with mv under RLIMIT_NOFILE 1024. The library's tree copy holds two descriptors per level, so
// it fails (whole: the source stays, the partial copy goes) where mv succeeds.
void tst_MoveLimits::treeDeeperThanHalfTheDescriptorLimit()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    for (const char *twin : {"library", "mv"}) {
        const QString root = fixture.filePath(s(twin));
        QVERIFY(QDir().mkpath(root + s("/tree")) && QDir().mkpath(root + s("/other")));
        QVERIFY(makeChain(root + s("/tree"), 600));
    }
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        for (const char *twin : {"library", "mv"})
            QVERIFY(::mount("tmpfs", QFile::encodeName(fixture.filePath(s(twin) + s("/other"))),
                            "tmpfs", 0, "size=16m")
                    == 0);
        const rlimit limit{1024, 1024};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QCOMPARE(QProcess::execute(s("mv"), {fixture.filePath(s("mv/tree")),
                                             fixture.filePath(s("mv/other/moved"))}),
                 0);
        FileInfo tree(fixture.filePath(s("library/tree")));
        QVERIFY(tree.rename(fixture.filePath(s("library/other/moved"))));
    });
#endif
}

QTEST_GUILESS_MAIN(tst_MoveLimits)
#include "tst_movelimits.moc"
