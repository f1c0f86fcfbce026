/*
 * Builds a tree of folders and text files by recursion. makeSampleTree starts at the root;
 * makeFolder makes and fills one subfolder after another, then writes its own files through
 * writeFile. All choices draw on one shared generator state, so adding, dropping or reordering a
 * draw changes what comes after it. The first failure ends the run, and what was made by then
 * stays on disk.
 */
#include "sampletree.h"

#include <ornCommon/core/directoryinfo.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringList>

using ORN::Common::Core::DirectoryInfo;

namespace {

const char *const FolderNames[]
    = {"assets", "docs",    "src",    "tests",   "tools",  "icons",   "images",
       "guide",  "api",     "core",   "io",      "models", "themes",  "scripts",
       "locale", "reports", "drafts", "archive", "config", "samples", "fixtures"};
const char *const FileStems[]
    = {"readme", "notes",  "index",   "main",    "view",    "model",  "helpers", "settings",
       "logo",   "banner", "summary", "results", "changes", "todo",   "data",    "export",
       "report", "sketch", "license", "outline", "script",  "palette"};
const char *const Suffixes[] = {"txt", "md", "cpp", "h", "png", "json", "csv", "svg", "ini", "log"};

template<typename T, std::size_t N>
constexpr quint32 countOf(T (&)[N])
{
    return quint32(N);
}

class SampleTree
{
public:
    // ancestors: the names of the folders above path, none of which a subfolder repeats, since
    // "docs/api/docs" reads like a mistake.
    bool makeFolder(const QString &path, int level, bool deepChain, QSet<QString> ancestors);

    // Set where the failure happens and passed up unchanged, since the callers return false at
    // once.
    QString failedPath;
    QString failure;

private:
    // A linear congruential generator: the same numbers everywhere, unlike std::rand.
    quint32 next(quint32 bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped. bound
        // must not be zero.
        return (m_state >> 8) % bound;
    }
    bool writeFile(const QString &path, int size);

    quint32 m_state = 20240531u;
};

bool SampleTree::writeFile(const QString &path, int size)
{
    static const QByteArray line("The quick brown fox jumps over the lazy dog.\n");
    QByteArray content;
    content.reserve(size);
    // Whole lines go past the target and are then cut: size 100 takes three lines of 45 bytes, and
    // size 0 leaves an empty file.
    while (content.size() < size)
        content.append(line);
    content.truncate(size);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    // A short write gives no reason; the write of the rest fails with it.
    for (qint64 done = 0; written && done < content.size();) {
        const qint64 result = file.write(content.constData() + done, content.size() - done);
        written = result > 0;
        done += qMax<qint64>(result, 0);
    }
    // A flush that writes part of the buffer gives no reason either; a second one does.
    if (!written || (!file.flush() && !file.flush())) {
        failedPath = path;
        failure = file.errorString();
        return false;
    }
    return true;
}

bool SampleTree::makeFolder(const QString &path, int level, bool deepChain, QSet<QString> ancestors)
{
    const DirectoryInfo folder(path);
    // The set is a copy, so a name bars only the branch below it: docs/api and src/api can both
    // exist.
    if (level > 0)
        ancestors.insert(folder.name());
    QSet<QString> taken;

    // Levels 1 to 3 draw zero to three subfolders; level 4 has none, which ends the recursion.
    int folders = level == 0 ? 6 : level < 4 ? int(next(4)) : 0;
    if (deepChain && level < 4)
        folders = qMax(folders, 1);
    // Walks the list from a random start and wraps round: from 19 it tries samples, fixtures, then
    // assets. Taken names and ancestors together are far fewer than the list, so the search ends.
    quint32 word = next(countOf(FolderNames));
    for (int i = 0; i < folders; ++i) {
        QString name;
        do {
            name = QLatin1String(FolderNames[word++ % countOf(FolderNames)]);
        } while (taken.contains(name) || ancestors.contains(name));
        taken.insert(name);
        if (!folder.mkPath(name)) {
            failedPath = folder.filePath(name);
            // QDir::mkpath gives no reason; what stands in the way does.
            const QFileInfo entry(failedPath);
            failure = entry.exists() ? QStringLiteral("an entry that is no folder is in the way")
                                     : QStringLiteral("the folder cannot be made");
            return false;
        }
        // Only the first subfolder inherits deepChain, so one branch is sure to reach level 4.
        if (!makeFolder(folder.filePath(name), level + 1, deepChain && i == 0, ancestors))
            return false;
    }

    const int files = level == 0 ? 3 : 2 + int(next(6));
    for (int i = 0; i < files; ++i) {
        QString name = QLatin1String(FileStems[next(countOf(FileStems))]) + QLatin1Char('.')
                       + QLatin1String(Suffixes[next(countOf(Suffixes))]);
        // A repeat of notes.md becomes new-notes.md, then new-new-notes.md.
        while (taken.contains(name))
            name.prepend(QLatin1String("new-"));
        taken.insert(name);
        // About one file in five is under 100 bytes, possibly empty; the others have 100 to 40099.
        const int size = next(5) == 0 ? int(next(100)) : 100 + int(next(40000));
        if (!writeFile(folder.filePath(name), size))
            return false;
    }
    return true;
}

} // namespace

bool makeSampleTree(const QString &rootPath, QString *failedPath, QString *failure)
{
    SampleTree tree;
    const bool made = tree.makeFolder(rootPath, 0, true, QSet<QString>());
    // Either pointer may be null, and both targets are left alone on success.
    if (!made && failedPath)
        *failedPath = tree.failedPath;
    if (!made && failure)
        *failure = tree.failure;
    return made;
}
