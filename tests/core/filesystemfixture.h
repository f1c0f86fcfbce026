#ifndef ORNCOMMON_TESTS_CORE_FILESYSTEMFIXTURE_H
#define ORNCOMMON_TESTS_CORE_FILESYSTEMFIXTURE_H

// Small helpers for tests that build file trees inside a QTemporaryDir.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace FileSystemFixture {

// Creates the file (and its missing directories) with the given content.
inline bool writeFile(const QString &path, const QByteArray &content = QByteArray())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry below root, hidden ones included, as sorted relative paths with the size of each
// file, so that a lost or emptied file shows in a comparison.
inline QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = base.relativeFilePath(path);
        if (info.isSymLink())
            entry += QLatin1String(" -> link");
        else if (info.isDir())
            entry += QLatin1Char('/');
        else
            entry += QLatin1Char(' ') + QString::number(info.size());
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

// A tree where paths that end in "." or ".." reach outside what they seem to name:
//   work/x/own.txt, work/x/sub/deep.txt, work/y.txt,
//   vp/sibling.txt, vp/outside/o1.txt, vp/outside/inner/o2.txt,
//   work/x/lnk -> vp/outside (a symbolic link; false when none can be made).
inline bool makeEscapeTree(const QString &root)
{
    const QDir dir(root);
    for (const char *file : {"work/x/own.txt", "work/x/sub/deep.txt", "work/y.txt",
                             "vp/sibling.txt", "vp/outside/o1.txt", "vp/outside/inner/o2.txt"}) {
        if (!writeFile(dir.filePath(QString::fromUtf8(file)), file))
            return false;
    }
    return QFile::link(dir.filePath(QStringLiteral("vp/outside")),
                       dir.filePath(QStringLiteral("work/x/lnk")));
}

// Restores the process's current directory when it goes out of scope, also after a failed check.
class CurrentDirectoryGuard
{
public:
    CurrentDirectoryGuard() : m_saved(QDir::currentPath()) { }
    ~CurrentDirectoryGuard() { QDir::setCurrent(m_saved); }
    CurrentDirectoryGuard(const CurrentDirectoryGuard &) = delete;
    CurrentDirectoryGuard &operator=(const CurrentDirectoryGuard &) = delete;

private:
    QString m_saved;
};

} // namespace FileSystemFixture

#endif // ORNCOMMON_TESTS_CORE_FILESYSTEMFIXTURE_H
