// Uses one piece of each public header, so a missing header or symbol fails the build.
#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>
#include <ornCommon/core/texthelpers.h>

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QTextStream>

#include <memory>

int main()
{
    using namespace ORN::Common::Core;
    QTextStream out(stdout);
    const QString text = stripTrailing(QStringLiteral("consumer  "), " ");
    const DirectoryInfo directory(QStringLiteral("/srv/data/logs"));
    // Owned through the interface, as applications do.
    const std::unique_ptr<IFileInfo> file
        = std::make_unique<FileInfo>(QStringLiteral("report.tar.gz"));
    if (text != QLatin1String("consumer") || !hasVisibleCharacters(text)
        || directory.parent() != QDir::toNativeSeparators(QStringLiteral("/srv/data"))
        || !IFileInfo::compareExtension(*file, QStringLiteral("GZ"), false)) {
        out << "unexpected result from the installed library\n";
        return 1;
    }
    out << "linked against ornCommon for Qt " << QT_VERSION_STR << ": ok\n";
    return 0;
}
