#include "filesystemhelpers_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#ifdef Q_OS_UNIX
#    include <QtCore/QByteArray>

#    include <cerrno>
#    include <cstdio>
#    include <cstring>
#    include <map>
#    include <string>
#    include <vector>

#    include <dirent.h>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace ORN {
namespace Common {
namespace Core {
namespace Internal {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

#ifdef Q_OS_WIN
bool isDriveLetter(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// The number of components of a path that starts with two separators ("//server/share/x" has 3).
int uncComponents(const QString &path)
{
    int components = 0;
    bool inComponent = false;
    for (qsizetype i = 2; i < path.size(); ++i) {
        if (isSeparator(path.at(i))) {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++components;
        }
    }
    return components;
}
#endif

#ifdef Q_OS_UNIX

// Opens a directory only to reach names below it (openat, unlinkat, fstat): unlike O_RDONLY this
// needs search permission alone, so a parent of mode 0300 (write and search, no read) does.
#    if defined(O_PATH)
constexpr int SearchOnly = O_PATH;
#    elif defined(O_SEARCH)
constexpr int SearchOnly = O_SEARCH;
#    else
constexpr int SearchOnly = O_RDONLY;
#    endif

bool sameEntry(const struct stat &first, dev_t device, ino_t inode)
{
    return first.st_dev == device && first.st_ino == inode;
}

// A directory of the walk: its name in its parent, who it was when it was seen, and the
// subdirectories that are still to be removed below it.
struct WalkedDirectory
{
    std::string name;
    dev_t device;
    ino_t inode;
    std::vector<WalkedDirectory> pending;
};

// A stream over the names in the directory fd, which was opened for reading. A duplicate, not
// openat(fd, "."): that needs search permission, and a directory that can be read but not
// searched (0444) must still be listed.
DIR *openListing(int fd)
{
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return nullptr;
    }
    ::rewinddir(dir); // the duplicate shares fd's position
    return dir;
}

// Removes every entry of the directory fd that is no directory, and notes its subdirectories in
// pending. Names first, removals after: removing while reading leaves it open what readdir
// returns. False when an entry could not be removed or the directory could not be read.
bool removeFilesAt(int fd, std::vector<WalkedDirectory> &pending)
{
    std::vector<std::pair<std::string, unsigned char>> entries;
    DIR *dir = openListing(fd);
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        const char *entryName = entry->d_name;
        if (entryName[0] == '.'
            && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
            continue;
        entries.emplace_back(entryName, entry->d_type);
    }
    ::closedir(dir);
    bool removed = true;
    for (const auto &entry : entries) {
        const char *name = entry.first.c_str();
        if (entry.second != DT_DIR && entry.second != DT_UNKNOWN) {
            if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT)
                continue;
            // EISDIR (EPERM on some systems): a directory took the entry's place; look again.
            if (errno != EISDIR && errno != EPERM) {
                removed = false;
                continue;
            }
        }
        struct stat status;
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            removed = errno == ENOENT && removed;
        else if (S_ISDIR(status.st_mode))
            pending.push_back({entry.first, status.st_dev, status.st_ino, {}});
        else if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT)
            removed = false;
    }
    return removed;
}

// Opens the directory `directory` of parentFd to work below it, without following a link, and
// only when it is still the directory that was listed: -1 otherwise, with what it is now dealt
// with as rm -r would and *removed cleared when that failed.
int enterDirectory(int parentFd, const WalkedDirectory &directory, bool *removed)
{
    const char *name = directory.name.c_str();
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1; // gone already
        if (errno == ELOOP || errno == ENOTDIR) {
            // Replaced by a link or a file since it was listed: removed, not followed.
            if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT)
                *removed = false;
        } else if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
            // Unreadable: an empty directory could still go, as rm -r tries.
            *removed = false;
        }
        return -1;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !sameEntry(opened, directory.device, directory.inode)) {
        // Another directory was moved into its place: not one this walk removes.
        ::close(fd);
        *removed = false;
        return -1;
    }
    // Nothing below a directory that cannot be searched (0444) can be reached, its ".." neither,
    // through which the walk would climb back: as rm -r, only try to remove it as it is.
    const int searched = ::openat(fd, ".", SearchOnly | O_DIRECTORY | O_CLOEXEC);
    if (searched < 0) {
        ::close(fd);
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            *removed = false;
        return -1;
    }
    ::close(searched);
    return fd;
}

// Removes the directory name of topParentFd, seen as `listed`, with everything below it. The walk
// holds at most four descriptors at a time whatever the depth, as fts does: it goes down by
// enterDirectory() and back up through "..", checked to be the directory it came down from. A
// directory moved away while the walk is below it leads ".." elsewhere; the walk stops there with
// false rather than act outside the tree.
bool removeDirectoryAt(int topParentFd, const char *name, const struct stat &listed)
{
    bool removed = true;
    std::vector<WalkedDirectory> levels; // from the top directory down to the current one
    int fd = -1; // the current directory, levels.back()
    WalkedDirectory next{name, listed.st_dev, listed.st_ino, {}};
    bool descend = true;
    for (;;) {
        if (descend) {
            const int child = enterDirectory(levels.empty() ? topParentFd : fd, next, &removed);
            if (child >= 0) {
                if (fd >= 0)
                    ::close(fd);
                fd = child;
                levels.push_back(std::move(next));
                removed = removeFilesAt(fd, levels.back().pending) && removed;
            } else if (levels.empty()) {
                return removed;
            }
        }
        WalkedDirectory &current = levels.back();
        descend = !current.pending.empty();
        if (descend) {
            next = std::move(current.pending.back());
            current.pending.pop_back();
            continue;
        }
        // Everything below current is done: climb to its parent and remove it there.
        const std::string doneName = std::move(current.name);
        levels.pop_back();
        int parentFd = topParentFd;
        if (!levels.empty()) {
            parentFd = ::openat(fd, "..", SearchOnly | O_DIRECTORY | O_CLOEXEC);
            struct stat status;
            if (parentFd < 0 || ::fstat(parentFd, &status) != 0
                || !sameEntry(status, levels.back().device, levels.back().inode)) {
                if (parentFd >= 0)
                    ::close(parentFd);
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        fd = -1;
        if (::unlinkat(parentFd, doneName.c_str(), AT_REMOVEDIR) != 0)
            removed = false;
        if (levels.empty())
            return removed;
        fd = parentFd;
    }
}

// Whether the first size bytes of data are all zero.
bool isZeros(const char *data, size_t size)
{
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// Writes everything that reads of `from` return to `to`, up to the end of the file whatever its
// size says (files of /proc report 0 or less than they hold). A sparse file (fewer blocks than
// its size: a disk image) keeps its holes, as cp and mv keep them: a block of zeros is skipped
// instead of written, so that an image of 100 GB holding 1 MB does not fill the target. False,
// errno set, on a failed read or write.
bool copyContents(int from, int to)
{
    struct stat status;
    const bool sparse = ::fstat(from, &status) == 0 && S_ISREG(status.st_mode)
                        && qint64(status.st_blocks) * 512 < qint64(status.st_size);
    std::vector<char> buffer(1 << 16);
    off_t length = 0; // of what was copied, holes included
    bool endsInHole = false; // skipped over, so the size is not yet there
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return !endsInHole || ::ftruncate(to, length) == 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        length += got;
        endsInHole = sparse && isZeros(buffer.data(), size_t(got));
        if (endsInHole) {
#    ifdef SEEK_DATA
            // Straight to the next data, past a hole of any size, where the system can say.
            const off_t data = ::lseek(from, length, SEEK_DATA);
            if (data > length)
                length = data;
            else if (data < 0 && errno == ENXIO && status.st_size > length)
                length = ::lseek(from, 0, SEEK_END); // holes only, up to the end
#    endif
            if (length < 0 || ::lseek(to, length, SEEK_SET) < 0)
                return false;
            continue;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// A descriptor that is closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the one held, if any, and holds fd.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes it now; false when close() reports an error (a write that did not reach the disk).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

#    ifdef Q_OS_LINUX

// Opens path's parent only to reach its last component, which *name receives: -1 on failure.
int openParentOf(const QByteArray &path, QByteArray *name)
{
    const int slash = path.lastIndexOf('/');
    *name = path.mid(slash + 1);
    if (slash < 0)
        return ::open(".", SearchOnly | O_DIRECTORY | O_CLOEXEC);
    const QByteArray parent = slash == 0 ? QByteArray("/") : path.left(slash);
    return ::open(parent.constData(), SearchOnly | O_DIRECTORY | O_CLOEXEC);
}

// The owner (as root), the permissions and the times of status, given to the entry made from it.
void keepAttributes(int fd, const struct stat &status)
{
    if (::geteuid() == 0 && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
        // An owner the target file system cannot hold: mv leaves it too.
    }
    ::fchmod(fd, status.st_mode & 07777);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(fd, times);
}

// Copies the entry name of fromDir, seen as `status` and no directory, to the new entry toName of
// toDir, as mv does between file systems: a link as a link, a FIFO, socket or device node as
// one, a file with its content; attributes kept. *created tells whether toName was made, so that
// a failure can take it away again; an existing toName is never replaced.
bool copyNonDirectoryAt(int fromDir, const char *name, const struct stat &status, int toDir,
                        const char *toName, bool *created)
{
    *created = false;
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : 255) + 1);
        ssize_t length;
        while ((length = ::readlinkat(fromDir, name, target.data(), target.size())) >= 0
               && size_t(length) == target.size())
            target.resize(target.size() * 2);
        if (length < 0)
            return false;
        target[size_t(length)] = '\0';
        if (::symlinkat(target.data(), toDir, toName) != 0)
            return false;
        *created = true;
        if (::geteuid() == 0)
            ::fchownat(toDir, toName, status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(toDir, toName, times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        if (::mknodat(toDir, toName, status.st_mode & (S_IFMT | 07777), status.st_rdev) != 0)
            return false;
        *created = true;
        if (::geteuid() == 0)
            ::fchownat(toDir, toName, status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(toDir, toName, status.st_mode & 07777, 0);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(toDir, toName, times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    // O_NONBLOCK: a FIFO swapped in since status was taken is not waited on, only turned down.
    Descriptor from(
        ::openat(fromDir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (from.get() < 0 || ::fstat(from.get(), &opened) != 0
        || !sameEntry(opened, status.st_dev, status.st_ino) || ::fcntl(from.get(), F_SETFL, 0) != 0)
        return false;
    Descriptor to(
        ::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0)
        return false;
    *created = true;
    if (!copyContents(from.get(), to.get()))
        return false;
    keepAttributes(to.get(), status);
    return to.close();
}

bool listNames(int fd, std::vector<std::string> *names)
{
    DIR *dir = openListing(fd);
    if (!dir)
        return false;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *entryName = entry->d_name;
        if (entryName[0] == '.'
            && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
            continue;
        names->emplace_back(entryName);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// A directory being copied: who the original and its copy are, and the names still to copy.
struct CopiedDirectory
{
    struct stat status; // of the original
    dev_t copyDevice;
    ino_t copyInode;
    std::vector<std::string> names;
    size_t next;
    std::string path; // of the copy, relative to the top one
};

// The first copies of entries with more than one name, by the device and inode of the original,
// as paths relative to the top of the copy: the other names become links to them.
using FirstCopies = std::map<std::pair<dev_t, ino_t>, std::string>;

// Opens ".." of fd, the parent the walk came down from, only when it is still that directory
// (device and inode): -1 otherwise. A directory moved away while the walk was below it leads
// elsewhere, where the walk must not act.
int openParentAt(int fd, int flags, dev_t device, ino_t inode)
{
    const int parent = ::openat(fd, "..", flags | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (parent >= 0 && (::fstat(parent, &status) != 0 || !sameEntry(status, device, inode))) {
        ::close(parent);
        return -1;
    }
    return parent;
}

// Copies the directory name of fromDir, seen as `status`, with everything below it to the new
// directory toName of toDir, links as links. *created tells whether toName was made. Hard links
// inside the tree stay links of one file, as mv keeps them. The walk holds a few descriptors
// whatever the depth: the current directory of the original and of the copy, and the top of the
// copy. It goes down by name, checked to be the directory that was listed, never through a link,
// and back up through "..", checked on both sides to be the directory it came down from.
bool copyTreeAt(int fromDir, const char *name, const struct stat &status, int toDir,
                const char *toName, bool *created)
{
    *created = false;
    if (::mkdirat(toDir, toName, 0700) != 0)
        return false;
    *created = true;
    std::vector<CopiedDirectory> levels; // from the top directory down to the current one
    FirstCopies firstCopies;
    Descriptor from; // the original of levels.back()
    Descriptor to; // its copy
    Descriptor topCopy; // links to first copies are made from here
    struct stat top; // the copy, which the walk must never enter (a move into the tree itself)
    enum class Entered { Level, Copied, Failed };
    // Opens the directory fromName of fromParent, as listed, and its new copy madeName of
    // toParent, and makes them the current level; or copies what it can as it is.
    const auto enter = [&](int fromParent, const char *fromName, const struct stat &listed,
                           int toParent, const char *madeName) {
        Descriptor child(
            ::openat(fromParent, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Descriptor copy(
            ::openat(toParent, madeName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        struct stat made;
        if (child.get() < 0 || copy.get() < 0 || ::fstat(child.get(), &opened) != 0
            || !sameEntry(opened, listed.st_dev, listed.st_ino) || ::fstat(copy.get(), &made) != 0)
            return Entered::Failed;
        if (levels.empty()) {
            top = made;
            topCopy.reset(::fcntl(copy.get(), F_DUPFD_CLOEXEC, 0));
            if (topCopy.get() < 0)
                return Entered::Failed;
        } else if (sameEntry(opened, top.st_dev, top.st_ino)) {
            return Entered::Failed;
        }
        std::vector<std::string> names;
        if (!listNames(child.get(), &names))
            return Entered::Failed;
        if (!levels.empty()) {
            // A directory that can be read but not searched (0444): nothing below it can be
            // reached, nor its "..", through which the walk would climb back. Empty, it is
            // copied as it is, as mv copies it; with entries, it cannot be copied.
            const int searched = ::openat(child.get(), ".", SearchOnly | O_DIRECTORY | O_CLOEXEC);
            if (searched < 0) {
                if (!names.empty())
                    return Entered::Failed;
                keepAttributes(copy.get(), listed);
                return copy.close() ? Entered::Copied : Entered::Failed;
            }
            ::close(searched);
        }
        std::string path = levels.empty()               ? std::string()
                           : levels.back().path.empty() ? std::string(madeName)
                                                        : levels.back().path + '/' + madeName;
        levels.push_back({listed, made.st_dev, made.st_ino, std::move(names), 0, std::move(path)});
        from.reset(child.release());
        to.reset(copy.release());
        return Entered::Level;
    };
    bool copied = enter(fromDir, name, status, toDir, toName) == Entered::Level;
    while (copied && !levels.empty()) {
        CopiedDirectory &level = levels.back();
        if (level.next == level.names.size()) {
            // Up first, while the copy can still be searched: its mode may forbid that.
            Descriptor fromParent;
            Descriptor toParent;
            if (levels.size() > 1) {
                const CopiedDirectory &parent = levels[levels.size() - 2];
                fromParent.reset(openParentAt(from.get(), SearchOnly, parent.status.st_dev,
                                              parent.status.st_ino));
                toParent.reset(
                    openParentAt(to.get(), O_RDONLY, parent.copyDevice, parent.copyInode));
                if (fromParent.get() < 0 || toParent.get() < 0) {
                    copied = false;
                    break;
                }
            }
            keepAttributes(to.get(), level.status);
            copied = to.close();
            levels.pop_back();
            from.reset(fromParent.release());
            to.reset(toParent.release());
            continue;
        }
        // A copy: enter() adds a level, which may move the names of this one.
        const std::string copiedName = level.names[level.next++];
        const char *entryName = copiedName.c_str();
        struct stat entry;
        if (::fstatat(from.get(), entryName, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            copied = false;
        } else if (S_ISDIR(entry.st_mode)) {
            const int fromParent = from.get();
            const int toParent = to.get();
            copied = ::mkdirat(toParent, entryName, 0700) == 0
                     && enter(fromParent, entryName, entry, toParent, entryName) != Entered::Failed;
        } else {
            const auto key = std::make_pair(entry.st_dev, entry.st_ino);
            const auto first = entry.st_nlink > 1 ? firstCopies.find(key) : firstCopies.end();
            // Another name of an entry copied already: a link to that copy. Where the link
            // cannot be made (a path too long, a directory of the copy closed to its user), a
            // copy of its own.
            if (first != firstCopies.end()
                && ::linkat(topCopy.get(), first->second.c_str(), to.get(), entryName, 0) == 0)
                continue;
            bool made;
            copied = copyNonDirectoryAt(from.get(), entryName, entry, to.get(), entryName, &made);
            if (copied && entry.st_nlink > 1 && first == firstCopies.end())
                firstCopies.emplace(key, level.path.empty() ? copiedName
                                                            : level.path + '/' + copiedName);
        }
    }
    return copied;
}

// The move between file systems, as mv does it: the entry at from is copied to to (a directory
// with everything below it, links as links) and then removed. On a failure part way the copy is
// removed again and from stays as it was.
bool moveAcrossFileSystems(const QString &fromPath, const QString &toPath)
{
    QByteArray fromName;
    QByteArray toName;
    const Descriptor fromDir(
        openParentOf(QFile::encodeName(withoutTrailingSeparators(fromPath)), &fromName));
    const Descriptor toDir(
        openParentOf(QFile::encodeName(withoutTrailingSeparators(toPath)), &toName));
    struct stat status;
    if (fromDir.get() < 0 || toDir.get() < 0
        || ::fstatat(fromDir.get(), fromName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool directory = S_ISDIR(status.st_mode);
    bool created = false;
    const bool copied = directory ? copyTreeAt(fromDir.get(), fromName.constData(), status,
                                               toDir.get(), toName.constData(), &created)
                                  : copyNonDirectoryAt(fromDir.get(), fromName.constData(), status,
                                                       toDir.get(), toName.constData(), &created);
    const auto removeCopy = [&] {
        struct stat made;
        if (!created || ::fstatat(toDir.get(), toName.constData(), &made, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISDIR(made.st_mode))
            removeDirectoryAt(toDir.get(), toName.constData(), made);
        else
            ::unlinkat(toDir.get(), toName.constData(), 0);
    };
    if (!copied) {
        removeCopy();
        return false;
    }
    if (directory)
        // A failure here leaves the copy whole and what could not be removed of the original.
        return removeDirectoryAt(fromDir.get(), fromName.constData(), status);
    if (::unlinkat(fromDir.get(), fromName.constData(), 0) != 0) {
        removeCopy();
        return false;
    }
    return true;
}

#    endif // Q_OS_LINUX

// The walk by file descriptors; entry has no trailing separator and passed isRemovablePath().
bool removeTreeByDescriptors(const QString &entry)
{
    const QByteArray encoded = QFile::encodeName(entry);
    const int slash = encoded.lastIndexOf('/');
    const QByteArray name = encoded.mid(slash + 1);
    int parentFd = AT_FDCWD;
    if (slash >= 0) {
        const QByteArray parent = slash == 0 ? QByteArray("/") : encoded.left(slash);
        parentFd = ::open(parent.constData(), SearchOnly | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0)
            return errno == ENOENT; // nothing there to remove, as QDir reports it
    }
    bool removed = true;
    struct stat status;
    if (::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        removed = errno == ENOENT;
    else if (S_ISLNK(status.st_mode))
        removed = ::unlinkat(parentFd, name.constData(), 0) == 0;
    else if (S_ISDIR(status.st_mode))
        removed = removeDirectoryAt(parentFd, name.constData(), status);
    // Anything else is no directory, and QDir leaves it alone with true as well.
    if (parentFd != AT_FDCWD)
        ::close(parentFd);
    return removed;
}

#else

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

bool removeLink(const QString &link)
{
    if (QFile::remove(link))
        return true;
#    ifdef Q_OS_WIN
    // A link to a directory (symbolic link or junction) is removed as an empty directory would
    // be; this removes the link and leaves its target alone.
    return QDir().rmdir(link);
#    else
    return false;
#    endif
}

#endif

} // namespace

QString withoutTrailingSeparators(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && isSeparator(result.back()) && !QFileInfo(result).isRoot()) {
#ifdef Q_OS_WIN
        // "C:/" of a drive that is not there: "C:" would mean the drive's current directory.
        if (result.at(result.size() - 2) == QLatin1Char(':'))
            break;
#endif
        result.chop(1);
    }
    return result;
}

bool isRemovablePath(const QString &path)
{
    QString rest = path;
#ifdef Q_OS_WIN
    // Win32 file namespaces: "\\?\C:\x", "\\?\UNC\server\share\x", "\\.\C:\x".
    if (rest.size() >= 4 && isSeparator(rest.at(0)) && isSeparator(rest.at(1))
        && (rest.at(2) == QLatin1Char('?') || rest.at(2) == QLatin1Char('.'))
        && isSeparator(rest.at(3))) {
        rest = rest.mid(4);
        if (rest.startsWith(QLatin1String("UNC"), Qt::CaseInsensitive)
            && (rest.size() == 3 || isSeparator(rest.at(3))))
            rest = QStringLiteral("//") + rest.mid(4);
    }
    if (rest.size() >= 2 && isSeparator(rest.at(0)) && isSeparator(rest.at(1))
        && uncComponents(rest) <= 2)
        return false; // a server or a share
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && isDriveLetter(rest.at(0)))
        rest = rest.mid(2); // "C:" alone is the drive's current directory
#endif
    qsizetype end = rest.size();
    while (end > 0 && isSeparator(rest.at(end - 1)))
        --end;
    if (end == 0)
        return false; // empty, or the root
    qsizetype start = end;
    while (start > 0 && !isSeparator(rest.at(start - 1)))
        --start;
    const QString last = rest.mid(start, end - start);
    return last != QLatin1String(".") && last != QLatin1String("..");
}

bool entryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
#else
    const QFileInfo entry(path);
    return entry.exists() || isLink(entry);
#endif
}

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    if (errno == EXDEV)
        return !entryExists(to) && moveAcrossFileSystems(from, to);
    // EINVAL, ENOSYS: no RENAME_NOREPLACE here.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (entryExists(to))
        return false;
    return QFile::rename(from, to);
}

bool copyFileWithoutReplacing(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // O_NONBLOCK: a FIFO is not waited on, only turned down.
    Descriptor source(
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || ::fcntl(source.get(), F_SETFL, 0) != 0)
        return false;
    const QByteArray destination = QFile::encodeName(to);
    Descriptor target(::open(destination.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        return false;
    if (copyContents(source.get(), target.get())
        && ::fchmod(target.get(), status.st_mode & 0777) == 0 && target.close())
        return true;
    target.close();
    ::unlink(destination.constData());
    return false;
#else
    if (entryExists(to))
        return false;
    return QFile(from).copy(to);
#endif
}

bool removeDirectoryTree(const QString &path)
{
    if (!isRemovablePath(path))
        return false;
    const QString entry = withoutTrailingSeparators(path);
#ifdef Q_OS_UNIX
    return removeTreeByDescriptors(entry);
#else
    // QDir(link).removeRecursively() would empty the target and then fail on the link.
    if (isLink(QFileInfo(entry)))
        return removeLink(entry);
    // Links met below are removed as links by Qt.
    return QDir(path).removeRecursively();
#endif
}

} // namespace Internal
} // namespace Core
} // namespace Common
} // namespace ORN
