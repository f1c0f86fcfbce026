// Uses one piece of each public header, so a missing header or symbol fails the build.
#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>
#include <ornCommon/core/texthelpers.h>
#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/formattertype.h>
#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/jsonformatter.h>
#include <ornCommon/version.h>
// Both forms of include work: the CamelCase headers forward to the lower-case ones.
#include <ornCommon/FlatProxyModel>
#include <ornCommon/IWriter>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <cstring>
#include <memory>

// A test such as ORNCOMMON_VERSION >= ORNCOMMON_VERSION_CHECK(0, 1, 0) means something only while
// both macros pack the three parts by the same formula.
static_assert(ORNCOMMON_VERSION
                  == ORNCOMMON_VERSION_CHECK(ORNCOMMON_VERSION_MAJOR, ORNCOMMON_VERSION_MINOR,
                                             ORNCOMMON_VERSION_PATCH),
              "ORNCOMMON_VERSION and ORNCOMMON_VERSION_CHECK disagree");
static_assert(ORNCOMMON_VERSION >= ORNCOMMON_VERSION_CHECK(0, 1, 0)
                  && ORNCOMMON_VERSION < ORNCOMMON_VERSION_CHECK(1000, 0, 0),
              "ORNCOMMON_VERSION out of range");

namespace {

// The inherited constructors let ioWorks() build it from a file name alone; write() then supplies
// the formatter that writeContent() fills.
class GreetingWriter : public ORN::Common::IO::IWriter
{
public:
    using IWriter::IWriter;

protected:
    void writeContent(ORN::Common::IO::IFormatter &formatter) override
    {
        formatter.writeHeader({QStringLiteral("greeting")});
        // The comma inside the value makes the CSV formatter quote the field, which ioWorks()
        // looks for in the bytes read back.
        formatter.writeRecord({QStringLiteral("hello, world")});
    }
};

bool flatProxyWorks()
{
    QStringListModel list({QStringLiteral("a"), QStringLiteral("b")});
    ORN::Common::ItemModels::FlatProxyModel proxy;
    proxy.setSourceModel(&list);
    // Inserts one blank row between the two, after the proxy was bound: the source becomes "a",
    // blank, "b". The proxy has to follow the change, so it must report three rows with "b" at row
    // 2.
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
    // Declared after the buffer it writes to, so the formatter is destroyed first.
    const std::unique_ptr<IFormatter> json(
        IFormatter::createFormatter(FormatterType::Json, buffer));
    if (!json || !dynamic_cast<JsonFormatter *>(json.get()))
        return false;
    json->begin();
    json->writeRecord({1});
    json->end();

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("greeting.csv"));
    // The writer is a temporary, gone at the end of this condition, so the file is complete before
    // it is opened for reading below.
    if (!dir.isValid() || !GreetingWriter(fileName).write(FormatterType::Csv))
        return false;
    QFile file(fileName);
    // Exact bytes: begin(), the record and end() each give one line of JSON, while CSV lines end
    // in CR LF.
    return bytes == "[\n[1]\n]\n" && file.open(QIODevice::ReadOnly)
           && file.readAll() == "greeting\r\n\"hello, world\"\r\n"
           && CsvFormatter(buffer).separator() == QLatin1Char(',');
}

// The headers, the package and the loaded library are of one version.
bool versionWorks(QTextStream &out)
{
#ifdef ORNCOMMON_PACKAGE_VERSION
    // Checked only when the build defines the package version, which must be a string literal.
    if (std::strcmp(ORNCOMMON_PACKAGE_VERSION, ORNCOMMON_VERSION_STRING) != 0) {
        out << "package version " << ORNCOMMON_PACKAGE_VERSION << ", headers "
            << ORNCOMMON_VERSION_STRING << "\n";
        return false;
    }
#endif
    // The functions answer from the library loaded at run time, the macros from the headers
    // compiled in, so a stale shared library shows here.
    if (ORN::Common::version() != ORNCOMMON_VERSION
        || std::strcmp(ORN::Common::versionString(), ORNCOMMON_VERSION_STRING) != 0) {
        out << "library version " << ORN::Common::versionString() << ", headers "
            << ORNCOMMON_VERSION_STRING << "\n";
        return false;
    }
    return true;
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
    // The chain stops at the first failure. versionWorks() comes last and prints its own reason
    // ahead of the general message; the exit status 1 tells the caller.
    if (text != QLatin1String("consumer") || !hasVisibleCharacters(text)
        || directory.parent() != QDir::toNativeSeparators(QStringLiteral("/srv/data"))
        || !IFileInfo::compareExtension(*file, QStringLiteral("GZ"), false) || !ioWorks()
        || !flatProxyWorks() || !versionWorks(out)) {
        out << "unexpected result from the installed library\n";
        return 1;
    }
    out << "linked against ornCommon " << ORN::Common::versionString() << " for Qt "
        << QT_VERSION_STR << ": ok\n";
    return 0;
}
