// Uses one piece of each public header, so a missing header or symbol fails the build.
#include <ornCommon/core/texthelpers.h>

#include <QtCore/QString>
#include <QtCore/QTextStream>

int main()
{
    using namespace ORN::Common::Core;
    QTextStream out(stdout);
    const QString text = stripTrailing(QStringLiteral("consumer  "), " ");
    if (text != QLatin1String("consumer") || !hasVisibleCharacters(text)) {
        out << "unexpected result from the installed library\n";
        return 1;
    }
    out << "linked against ornCommon for Qt " << QT_VERSION_STR << ": ok\n";
    return 0;
}
