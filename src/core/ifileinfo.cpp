#include <ornCommon/core/ifileinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

namespace ORN {
namespace Common {
namespace Core {

IFileInfo::~IFileInfo() = default;

bool IFileInfo::compareExtension(const IFileInfo &entry, const QString &text, bool caseSensitive)
{
    return QString::compare(entry.extension(), text,
                            caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
           == 0;
}

QString IFileInfo::getTemporaryFileName()
{
    // Qt reports a missing temporary directory as an empty path; its default template would then
    // name a file in the root directory.
    const QString directory = QDir::tempPath();
    if (directory.isEmpty())
        return QString();
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("qt_temp");
    // Opening creates the file, so no other process can take the name before the caller uses it.
    QTemporaryFile file(QDir(directory).filePath(name + QLatin1String(".XXXXXX")));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    const QString path = QFileInfo(file.fileName()).absoluteFilePath();
    file.close();
    return path;
}

} // namespace Core
} // namespace Common
} // namespace ORN
