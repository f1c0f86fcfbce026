#include <ornCommon/core/ifileinfo.h>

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
    // Opening creates the file, so no other process can take the name before the caller uses it.
    QTemporaryFile file;
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    const QString name = QFileInfo(file.fileName()).absoluteFilePath();
    file.close();
    return name;
}

} // namespace Core
} // namespace Common
} // namespace ORN
