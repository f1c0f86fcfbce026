// Uses one piece of each public header, so a missing header or symbol fails the build.
#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>
#include <ornCommon/core/texthelpers.h>
#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/formattertype.h>
#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>
#include <ornCommon/io/jsonformatter.h>
#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <memory>

namespace {

class GreetingWriter : public ORN::Common::IO::IWriter
{
public:
    using IWriter::IWriter;

protected:
    void writeContent(ORN::Common::IO::IFormatter &formatter) override
    {
        formatter.writeHeader({QStringLiteral("greeting")});
        formatter.writeRecord({QStringLiteral("hello, world")});
    }
};

bool flatProxyWorks()
{
    QStringListModel list({QStringLiteral("a"), QStringLiteral("b")});
    ORN::Common::ItemModels::FlatProxyModel proxy;
    proxy.setSourceModel(&list);
    list.insertRows(1, 1);
    return proxy.rowCount() == 3 && proxy.index(2, 0).data().toString() == QLatin1String("b")
           && qstrcmp(proxy.metaObject()->className(), "ORN::Common::ItemModels::FlatProxyModel")
                  == 0;
}

bool ioWorks()
{
    using namespace ORN::Common::IO;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const std::unique_ptr<IFormatter> json(
        IFormatter::createFormatter(FormatterType::Json, buffer));
    if (!json || !dynamic_cast<JsonFormatter *>(json.get()))
        return false;
    json->begin();
    json->writeRecord({1});
    json->end();

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("greeting.csv"));
    if (!dir.isValid() || !GreetingWriter(fileName).write(FormatterType::Csv))
        return false;
    QFile file(fileName);
    return bytes == "[\n[1]\n]\n" && file.open(QIODevice::ReadOnly)
           && file.readAll() == "greeting\r\n\"hello, world\"\r\n"
           && CsvFormatter(buffer).separator() == QLatin1Char(',');
}

} // namespace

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
        || !IFileInfo::compareExtension(*file, QStringLiteral("GZ"), false) || !ioWorks()
        || !flatProxyWorks()) {
        out << "unexpected result from the installed library\n";
        return 1;
    }
    out << "linked against ornCommon for Qt " << QT_VERSION_STR << ": ok\n";
    return 0;
}
