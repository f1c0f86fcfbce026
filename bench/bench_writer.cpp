// Writes N records of five fields (default 1,000,000) as CSV and as JSON through IWriter, and the
// same CSV bytes through a plain QTextStream loop, and prints throughput and peak memory growth.
//   bench_writer [records | --quick]      (--quick: 1,000 records, a smoke run)
// Exits with 1 when the CSV formatter's bytes differ from the loop's.

#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QVector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#ifdef Q_OS_UNIX
#    include <sys/resource.h>
#    include <sys/wait.h>
#    include <unistd.h>
#endif

using namespace ORN::Common::IO;

namespace {

// The data an application already holds: names and dates come from small pools, so that the
// benchmark measures formatting and writing rather than making strings.
struct Data
{
    Data()
    {
        const char *const first[]
            = {"Ada", "Grace", "Edsger", "Barbara", "Donald", "Frances", "Niklaus", "Radia"};
        const char *const last[]
            = {"Lovelace", "Hopper", "Dijkstra", "Liskov", "Knuth", "Allen", "Wirth", "Perlman"};
        for (const char *f : first) {
            for (const char *l : last)
                names.append(QString::fromUtf8(f) + QLatin1Char(' ') + QString::fromUtf8(l));
        }
        names[3] = QStringLiteral("Jürgen Müller");
        names[9] = QStringLiteral("Zoë Ångström");
        for (int day = 0; day < 365; ++day)
            dates.append(QDate(2024, 1, 1).addDays(day));
    }

    const QString &name(int i) const { return names.at(i % names.size()); }
    static double price(int i) { return (i % 10000) * 0.25; }
    static bool active(int i) { return i % 3 == 0; }
    const QDate &date(int i) const { return dates.at(i % dates.size()); }

    QVector<QString> names;
    QVector<QDate> dates;
};

const QStringList header = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price"),
                            QStringLiteral("active"), QStringLiteral("date")};

class BenchWriter : public IWriter
{
public:
    BenchWriter(const QString &fileName, const Data &data, int count)
        : IWriter(fileName), m_data(data), m_count(count)
    { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeHeader(header);
        QVariantList record = {0, QString(), 0.0, false, QDate()};
        for (int i = 0; i < m_count; ++i) {
            record[0] = i;
            record[1] = m_data.name(i);
            record[2] = Data::price(i);
            record[3] = Data::active(i);
            record[4] = m_data.date(i);
            formatter.writeRecord(record);
        }
    }

private:
    const Data &m_data;
    int m_count;
};

bool plainLoop(const QString &fileName, const Data &data, int count)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    out.setCodec("UTF-8");
#endif
    out << header.join(QLatin1Char(',')) << "\r\n";
    for (int i = 0; i < count; ++i) {
        out << i << ',' << data.name(i) << ','
            << QString::number(Data::price(i), 'f', QLocale::FloatingPointShortest) << ','
            << (Data::active(i) ? "true" : "false") << ',' << data.date(i).toString(Qt::ISODate)
            << "\r\n";
    }
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError;
}

long peakKiB()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return -1;
#endif
}

// Runs one phase in a child process where possible, so that each phase's peak memory is its own.
// Returns the records per second, or a negative value on failure.
double runPhase(const char *name, const QString &fileName, int count,
                const std::function<bool()> &phase)
{
    std::fflush(stdout);
#ifdef Q_OS_UNIX
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
#endif
        const long before = peakKiB();
        QElapsedTimer timer;
        timer.start();
        const bool ok = phase();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const long grown = peakKiB() - before;
        const double bytes = double(QFileInfo(fileName).size());
        const double recordsPerSecond = ok ? count / seconds : -1;
        std::printf("%-26s %8.3f s %9.1f MB/s %12.0f records/s   peak memory +%ld KiB%s\n", name,
                    seconds, bytes / seconds / 1e6, recordsPerSecond, grown, ok ? "" : "  FAILED");
        std::fflush(stdout);
#ifdef Q_OS_UNIX
        const ssize_t written = ::write(channel[1], &recordsPerSecond, sizeof recordsPerSecond);
        _exit(written == sizeof recordsPerSecond ? 0 : 1);
    }
    close(channel[1]);
    double recordsPerSecond = -1;
    if (read(channel[0], &recordsPerSecond, sizeof recordsPerSecond) != sizeof recordsPerSecond)
        recordsPerSecond = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
#endif
    return recordsPerSecond;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    if (first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int count = quick ? 1000 : argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_writer [records | --quick]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const Data data;
    const QString loopFile = dir.filePath(QStringLiteral("loop.csv"));
    const QString csvFile = dir.filePath(QStringLiteral("writer.csv"));
    const QString jsonFile = dir.filePath(QStringLiteral("writer.json"));

    std::printf("%d records of five fields (int, text, double, bool, date)\n", count);
    const double loop = runPhase("QTextStream loop, CSV", loopFile, count,
                                 [&] { return plainLoop(loopFile, data, count); });
    const double csv = runPhase("IWriter, CsvFormatter", csvFile, count, [&] {
        return BenchWriter(csvFile, data, count).write(FormatterType::Csv);
    });
    const double json = runPhase("IWriter, JsonFormatter", jsonFile, count, [&] {
        return BenchWriter(jsonFile, data, count).write(FormatterType::Json);
    });

    const bool same = sameBytes(loopFile, csvFile);
    std::printf("CSV size %.1f MB, JSON size %.1f MB\n", QFileInfo(csvFile).size() / 1e6,
                QFileInfo(jsonFile).size() / 1e6);
    std::printf("CsvFormatter / QTextStream loop: %.2fx (same bytes: %s)\n", csv / loop,
                same ? "yes" : "NO");
    return same && loop > 0 && csv > 0 && json > 0 ? 0 : 1;
}
