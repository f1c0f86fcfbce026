/*
 * Inspects and changes the file-system entry that a stored path names. Queries go through a
 * temporary QFileInfo, while renaming, copying and removing directories are left to the Internal
 * helpers, which hold the platform-specific work. Name checking is separate: it looks at
 * characters only, never at the disk, and applies the Windows rules on every platform.
 */
#include <ornCommon/core/fileinfo.h>

#include <ornCommon/core/directoryinfo.h>

#include "filesystemhelpers_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace ORN {
namespace Common {
namespace Core {

namespace {

// Folds ASCII letters only, whatever the locale: 'c' (0x63) becomes 0x43, 'C', and other
// characters pass unchanged.
char16_t asciiUpper(QChar c)
{
    const char16_t unit = c.unicode();
    return unit >= u'a' && unit <= u'z' ? char16_t(unit - u'a' + u'A') : unit;
}

// Only text is folded, so prefix must already be in upper case. A text shorter than the prefix
// does not match.
bool hasAsciiPrefix(const QString &text, const char16_t *prefix)
{
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || asciiUpper(text.at(i)) != prefix[i])
            return false;
    }
    return true;
}

// Windows reserves device names whatever follows the first dot ("nul.txt", "Com1.tar.gz"), and
// ignores spaces before that dot.
bool isDeviceName(const QString &fileName)
{
    // Without a dot, indexOf() gives -1 and left(-1) returns the whole name. "nul .txt" gives "nul
    // " here and "nul" after the loop.
    QString stem = fileName.left(fileName.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    // The length test turns the prefix match into a whole match: "CONFIG" has six characters and
    // stays legal.
    if (stem.size() == 3) {
        for (const char16_t *device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
            if (hasAsciiPrefix(stem, device))
                return true;
        }
        return false;
    }
    if (stem.size() == 4 && (hasAsciiPrefix(stem, u"COM") || hasAsciiPrefix(stem, u"LPT"))) {
        // Zero is not in the range, so "COM0" is legal while "com1" is not.
        const char16_t number = stem.at(3).unicode();
        return (number >= u'1' && number <= u'9') || number == u'\u00B9' || number == u'\u00B2'
               || number == u'\u00B3';
    }
    return false;
}

bool isLegalFileName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return false;
    for (const QChar c : fileName) {
        if (c.category() == QChar::Other_Control)
            return false;
        switch (c.unicode()) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'/':
        case u'\\':
        case u'|':
        case u'?':
        case u'*':
            return false;
        default:
            break;
        }
    }
    // Windows drops a trailing space or dot, so the name on disk would differ from the one asked.
    const QChar last = fileName.back();
    // back() needs a non-empty string, which the first check of this function ensures.
    if (last == QLatin1Char(' ') || last == QLatin1Char('.'))
        return false;
    return !isDeviceName(fileName);
}

} // namespace

FileInfo::FileInfo(const QString &fileName) : m_fileName(fileName) { }

FileInfo::FileInfo(const FileInfo &other) = default;
FileInfo::FileInfo(FileInfo &&other) noexcept = default;
FileInfo &FileInfo::operator=(const FileInfo &other) = default;
FileInfo &FileInfo::operator=(FileInfo &&other) noexcept = default;
FileInfo::~FileInfo() = default;

bool FileInfo::operator==(const QString &path) const
{
    return QFileInfo(m_fileName) == QFileInfo(path);
}

bool FileInfo::operator!=(const QString &path) const
{
    return !operator==(path);
}

void FileInfo::setFileName(const QString &path)
{
    m_fileName = path;
}

QString FileInfo::absoluteFilePath() const
{
    return QFileInfo(m_fileName).absoluteFilePath();
}

QString FileInfo::completeBaseName() const
{
    return QFileInfo(m_fileName).completeBaseName();
}

QString FileInfo::directory() const
{
    // The directory that holds the entry, even when the entry is itself a directory: "/w/a/b"
    // gives "/w/a".
    return QFileInfo(m_fileName).dir().absolutePath();
}

bool FileInfo::equals(const IFileInfo &other) const
{
    // Compares text with case and without resolving links, so two paths that reach one file
    // through a link differ here.
    return QString::compare(absoluteFilePath(), other.absoluteFilePath(), Qt::CaseSensitive) == 0;
}

bool FileInfo::exists() const
{
    return QFileInfo(m_fileName).exists();
}

QString FileInfo::extension() const
{
    return QFileInfo(m_fileName).suffix();
}

QString FileInfo::fileName() const
{
    return QFileInfo(m_fileName).fileName();
}

QString FileInfo::filePath() const
{
    return QFileInfo(m_fileName).filePath();
}

QString FileInfo::suffix() const
{
    return QFileInfo(m_fileName).suffix();
}

bool FileInfo::rename(const QString &newPath)
{
    return Internal::renameWithoutReplacing(QFileInfo(m_fileName).filePath(),
                                            QFileInfo(newPath).filePath());
}

bool FileInfo::isDir() const
{
    return QFileInfo(m_fileName).isDir();
}

bool FileInfo::isFile() const
{
    return QFileInfo(m_fileName).isFile();
}

bool FileInfo::isRelative() const
{
    return QFileInfo(m_fileName).isRelative();
}

bool FileInfo::isWritable() const
{
    const QFileInfo entry(m_fileName);
    if (entry.exists())
        return entry.isWritable();
    // For an entry that does not exist yet, the answer is whether its directory is writable. Only
    // that one level is asked, so a missing directory gives false.
    return QFileInfo(entry.dir().path()).isWritable();
}

bool FileInfo::isLegalName() const
{
    // A path ending in a separator has an empty last component and is therefore not legal.
    return isLegalFileName(QFileInfo(m_fileName).fileName());
}

bool FileInfo::remove() const
{
    // Tested before the branch so that the refusal covers both ways of removing.
    if (!Internal::isRemovablePath(m_fileName))
        return false;
    // isDir() is true for a link to a directory too; the helper removes such a link alone.
    if (QFileInfo(m_fileName).isDir())
        return Internal::removeDirectoryTree(m_fileName);
    // Reached for files, links to files and dangling links; a link is removed itself, not its
    // target.
    return QFile::remove(m_fileName);
}

bool FileInfo::copy(const QString &destination) const
{
    if (QFileInfo(m_fileName).isDir())
        return false;
    return Internal::copyFileWithoutReplacing(m_fileName, destination);
}

qint64 FileInfo::size() const
{
    return QFileInfo(m_fileName).size();
}

void FileInfo::createFile() const
{
    const QFileInfo entry(m_fileName);
    // isFile() follows links, so a link to an existing file counts as present. A directory passes
    // this test but makes the open below fail.
    if (entry.isFile())
        return;
    const QString directoryPath = entry.dir().absolutePath();
    QDir current;
    // Creates all missing levels. If that fails, the open below fails too and no file appears.
    if (!current.exists(directoryPath))
        current.mkpath(directoryPath);
    // NewOnly: an entry that appeared since the check (or a FIFO, a device, a dangling link) is
    // left alone instead of truncated or written through.
    QFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

QString FileInfo::pathWithSuffix(const QString &newSuffix) const
{
    const QFileInfo entry(m_fileName);
    // newSuffix must bring its own dot: "a/b.tar.gz" with ".txt" ends in "b.tar.txt", as only the
    // last suffix is replaced. A bare "b" gets "." as its directory.
    return entry.path() + QDir::separator() + entry.completeBaseName() + newSuffix;
}

QString FileInfo::makeAbsolutePath(const QString &baseDirectory) const
{
    // An absolute path is returned as stored, and baseDirectory is then ignored.
    if (QFileInfo(m_fileName).isRelative())
        return DirectoryInfo(baseDirectory).absoluteFilePath(m_fileName);
    return m_fileName;
}

} // namespace Core
} // namespace Common
} // namespace ORN
