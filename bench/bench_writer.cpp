// Writes N records of five fields (default 1,000,000) as CSV and as JSON through IWriter, the same
// CSV bytes through a plain QTextStream loop, and the same CSV and JSON bytes through a
// hand-written floor loop (one buffer, write(2), std::to_chars), and prints throughput and peak
// memory growth.
//   bench_writer [records [phase] | --quick]      (--quick: 1,000 records, a smoke run)
// With a phase (loop, csv-floor, json-floor, csv, json) only that one runs, in this process: for
// counting instructions (valgrind --tool=callgrind) without the others.
// Exits with 1 when the formatters' bytes differ from the loops'.

#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QVector>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#ifdef Q_OS_UNIX
#    include <fcntl.h>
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
    // Combines 8 first and 8 last names into 64, the last name varying fastest, and lists 365 days
    // from 2024-01-01; 2024 is a leap year, so the last one is 2024-12-30.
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
        // Two of the 64 names get letters outside ASCII, so that every writer has to encode
        // multi-byte UTF-8. No name holds a comma, quote or line break, so CSV quoting is tested
        // for but not applied.
        names[3] = QStringLiteral("Jürgen Müller");
        names[9] = QStringLiteral("Zoë Ångström");
        for (int day = 0; day < 365; ++day)
            dates.append(QDate(2024, 1, 1).addDays(day));
    }

    const QString &name(int i) const { return names.at(i % names.size()); }
    // Steps of 0.25 are exact in binary, so the shortest decimal form is short as well: record 3
    // gives 0.75, record 9999 gives 2499.75 and record 10000 starts again at 0.
    static double price(int i) { return (i % 10000) * 0.25; }
    static bool active(int i) { return i % 3 == 0; }
    const QDate &date(int i) const { return dates.at(i % dates.size()); }

    QVector<QString> names;
    QVector<QDate> dates;
};

// The order here is also that of the slots in BenchWriter's record and of the fields in both floor
// loops, which spell the names out as literals; change them together or the byte comparison fails.
const QStringList header = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price"),
                            QStringLiteral("active"), QStringLiteral("date")};

// Feeds the same records to whichever formatter it is handed. It keeps a reference to the data,
// which must outlive it.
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
        // One list serves all the records; its initial values make the five slots that the loop
        // overwrites, since operator[] cannot grow the list.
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
        // FloatingPointShortest gives the fewest digits that read back as the same double, as
        // std::to_chars does without a precision: record 1 becomes 1,Ada
        // Hopper,0.25,false,2024-01-02.
        out << i << ',' << data.name(i) << ','
            << QString::number(Data::price(i), 'f', QLocale::FloatingPointShortest) << ','
            << (Data::active(i) ? "true" : "false") << ',' << data.date(i).toString(Qt::ISODate)
            << "\r\n";
    }
    // The stream holds text back in its own buffer, so a failed write may show only after this
    // flush.
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError;
}

#ifdef Q_OS_UNIX
// The floor: what a program that writes these records by hand costs. One buffer handed to
// write(2) when full, numbers by std::to_chars, UTF-8 encoded by hand, no checks beyond what
// the bytes need. Writes the bytes the formatters write.
class FloorOutput
{
public:
    // A failed open shows only in finish(): m_ok starts out false, appends still fill the buffer,
    // and flush() discards them.
    explicit FloorOutput(const QString &fileName)
        : m_fd(::open(QFile::encodeName(fileName).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
        , m_buffer(BlockSize + 4096)
    { }
    ~FloorOutput() { finish(); }

    // Can be called more than once: the first call sets the descriptor to -1, so the destructor's
    // call after an explicit one only returns the stored result.
    bool finish()
    {
        if (m_fd < 0)
            return m_ok;
        flush();
        // close() stands first so that it runs even after a failed write; the other way round, &&
        // would skip it and leak the descriptor.
        m_ok = ::close(m_fd) == 0 && m_ok;
        m_fd = -1;
        return m_ok;
    }

    // No append checks for room. A record starts with fewer than 65,536 of the 69,632 bytes in
    // use, so it has to fit in 4,096, the scratch space of the number writers included.
    void append(const char *text, std::size_t size)
    {
        std::memcpy(m_buffer.data() + m_used, text, size);
        m_used += size;
    }
    void append(char c) { m_buffer[m_used++] = c; }

    // The text as UTF-8, in quotes with quotes doubled when it holds a comma, quote, CR or LF.
    void appendCsvText(const QString &text)
    {
        bool quote = false;
        for (const QChar c : text)
            quote = quote || c == QLatin1Char(',') || c == QLatin1Char('"')
                    || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        if (quote)
            append('"');
        appendUtf8(text, quote);
        if (quote)
            append('"');
    }

    // The text as a JSON string; the names here need no escapes but quotes and backslashes.
    void appendJsonText(const QString &text)
    {
        append('"');
        appendUtf8(text, false, true);
        append('"');
    }

    void appendInt(int number)
    {
        // to_chars returns the end of what it wrote, from which the new fill level follows. 16
        // characters suffice for a 32-bit int, whose longest form, -2147483648, takes 11.
        char *p = m_buffer.data() + m_used;
        m_used = std::size_t(std::to_chars(p, p + 16, number).ptr - m_buffer.data());
    }

    // Plain notation, as the formatters use it from 1e-6 up to 1e21.
    void appendDouble(double number)
    {
        // Without a precision, fixed notation gives the shortest digits that read back exactly:
        // 2499.75 takes 7 characters and 1.0 becomes 1. Values must fit in 64 characters; one near
        // 1e300 would not.
        char *p = m_buffer.data() + m_used;
        m_used = std::size_t(std::to_chars(p, p + 64, number, std::chars_format::fixed).ptr
                             - m_buffer.data());
    }

    void appendDate(const QDate &date)
    {
        // Writes exactly ten characters, so the year must lie between 0 and 9999. For 2024 the
        // digits are 2024 / 1000 = 2, 20 % 10 = 0, 202 % 10 = 2 and 2024 % 10 = 4.
        int y = 0, m = 0, d = 0;
        date.getDate(&y, &m, &d);
        char *p = m_buffer.data() + m_used;
        *p++ = char('0' + y / 1000);
        *p++ = char('0' + y / 100 % 10);
        *p++ = char('0' + y / 10 % 10);
        *p++ = char('0' + y % 10);
        *p++ = '-';
        *p++ = char('0' + m / 10);
        *p++ = char('0' + m % 10);
        *p++ = '-';
        *p++ = char('0' + d / 10);
        *p++ = char('0' + d % 10);
        m_used += 10;
    }

    // To be called after each record: flushing only here keeps bounds checks out of the appends.
    // Blocks therefore run slightly over 64 KiB; with 65,550 bytes in use, all of them go out.
    void endRecord()
    {
        if (m_used >= BlockSize)
            flush();
    }

private:
    static constexpr std::size_t BlockSize = 64 * 1024;

    // Encodes one UTF-16 unit at a time into one to three bytes, so the text must hold no
    // surrogate pairs. U+00FC becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC. The flags put an
    // extra character before a quote: another quote for CSV, a backslash for JSON, where
    // backslashes get one too.
    void appendUtf8(const QString &text, bool doubleQuotes, bool escapeJson = false)
    {
        unsigned char *out = reinterpret_cast<unsigned char *>(m_buffer.data() + m_used);
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                if ((doubleQuotes && u == u'"'))
                    *out++ = '"';
                else if (escapeJson && (u == u'"' || u == u'\\'))
                    *out++ = '\\';
                *out++ = static_cast<unsigned char>(u);
            } else if (u < 0x800) {
                *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            } else {
                *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            }
        }
        m_used = std::size_t(reinterpret_cast<char *>(out) - m_buffer.data());
    }

    // write() may take only part of the data, so the loop goes on from where it stopped. A failure
    // clears m_ok for good, and the buffer is emptied either way so that later appends have room.
    void flush()
    {
        const char *data = m_buffer.data();
        std::size_t left = m_used;
        while (m_ok && left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written <= 0) {
                m_ok = false;
            } else {
                data += written;
                left -= std::size_t(written);
            }
        }
        m_used = 0;
    }

    // Has to stay ahead of m_ok: members are initialized in order of declaration, and m_ok's
    // initializer reads this one.
    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    bool m_ok = m_fd >= 0;
};

bool csvFloor(const QString &fileName, const Data &data, int count)
{
    FloorOutput out(fileName);
    out.append("id,name,price,active,date\r\n", 27);
    for (int i = 0; i < count; ++i) {
        out.appendInt(i);
        out.append(',');
        out.appendCsvText(data.name(i));
        out.append(',');
        out.appendDouble(Data::price(i));
        out.append(',');
        if (Data::active(i))
            out.append("true,", 5);
        else
            out.append("false,", 6);
        out.appendDate(data.date(i));
        out.append("\r\n", 2);
        out.endRecord();
    }
    return out.finish();
}

bool jsonFloor(const QString &fileName, const Data &data, int count)
{
    FloorOutput out(fileName);
    out.append('[');
    for (int i = 0; i < count; ++i) {
        // The separator belongs to the start of a record, so no comma follows the last one.
        // Lengths are passed by hand and must match the literals: 8 bytes with the comma, 7
        // without it.
        out.append(i > 0 ? ",\n{\"id\":" : "\n{\"id\":", i > 0 ? 8 : 7);
        out.appendInt(i);
        out.append(",\"name\":", 8);
        out.appendJsonText(data.name(i));
        out.append(",\"price\":", 9);
        out.appendDouble(Data::price(i));
        if (Data::active(i))
            out.append(",\"active\":true,\"date\":\"", 23);
        else
            out.append(",\"active\":false,\"date\":\"", 24);
        out.appendDate(data.date(i));
        out.append("\"}", 2);
        out.endRecord();
    }
    out.append(count > 0 ? "\n]\n" : "]\n", count > 0 ? 3 : 2);
    return out.finish();
}
#endif

// The peak never falls during a process's life, so runPhase() takes the difference of two calls.
// Off Unix that is -1 minus -1, which prints as 0.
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
    // Text still in stdout's buffer would be copied into the child by fork() and printed twice.
    std::fflush(stdout);
#ifdef Q_OS_UNIX
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    // If fork() fails, the parent closes the only write end, read() finds end of file, and the
    // result is -1 as for a failed phase.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
#endif
        // On Unix this stretch is the child's work; elsewhere it runs in the calling process,
        // without the surrounding braces.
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
        // _exit() below does not flush stdio, so without this the result line could be lost.
        std::fflush(stdout);
#ifdef Q_OS_UNIX
        const ssize_t written = ::write(channel[1], &recordsPerSecond, sizeof recordsPerSecond);
        // Returning instead would let the child go on with main() and remove the temporary
        // directory the parent still uses.
        _exit(written == sizeof recordsPerSecond ? 0 : 1);
    }
    // The parent's copy of the write end must be closed before the read, or a child that dies
    // without writing would leave read() waiting forever.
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
    // With equal sizes both files run out together, so testing only the first for its end is
    // enough.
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
    // atoi() gives 0 for text that is no number, so a mistyped option ends in the usage message
    // too.
    const int count = quick ? 1000 : argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray only = !quick && argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_writer [records [loop|csv-floor|json-floor|csv|json] "
                             "| --quick]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const Data data;
    const QString loopFile = dir.filePath(QStringLiteral("loop.csv"));
    const QString csvFloorFile = dir.filePath(QStringLiteral("floor.csv"));
    const QString jsonFloorFile = dir.filePath(QStringLiteral("floor.json"));
    const QString csvFile = dir.filePath(QStringLiteral("writer.csv"));
    const QString jsonFile = dir.filePath(QStringLiteral("writer.json"));

    // The order matters: names[] below repeats it, and the runPhase() calls pick phases by number.
    // The placeholders off Unix keep csv at 3 and json at 4.
    const std::function<bool()> phases[] = {
        [&] { return plainLoop(loopFile, data, count); },
#ifdef Q_OS_UNIX
        [&] { return csvFloor(csvFloorFile, data, count); },
        [&] { return jsonFloor(jsonFloorFile, data, count); },
#else
        [] { return false; },
        [] { return false; },
#endif
        [&] { return BenchWriter(csvFile, data, count).write(FormatterType::Csv); },
        [&] { return BenchWriter(jsonFile, data, count).write(FormatterType::Json); },
    };
    const char *const names[] = {"loop", "csv-floor", "json-floor", "csv", "json"};
    if (!only.isEmpty()) {
        for (int i = 0; i < 5; ++i) {
            if (only == names[i])
                return phases[i]() ? 0 : 1;
        }
        std::fprintf(stderr, "unknown phase %s\n", only.constData());
        return 2;
    }

    std::printf("%d records of five fields (int, text, double, bool, date)\n", count);
    const double loop = runPhase("QTextStream loop, CSV", loopFile, count, phases[0]);
    const double csvFloorRate = runPhase("floor loop, CSV", csvFloorFile, count, phases[1]);
    const double csv = runPhase("IWriter, CsvFormatter", csvFile, count, phases[3]);
    const double jsonFloorRate = runPhase("floor loop, JSON", jsonFloorFile, count, phases[2]);
    const double json = runPhase("IWriter, JsonFormatter", jsonFile, count, phases[4]);

    const bool sameAsLoop = sameBytes(loopFile, csvFile);
    const bool csvSameAsFloor = sameBytes(csvFloorFile, csvFile);
    const bool jsonSameAsFloor = sameBytes(jsonFloorFile, jsonFile);
    std::printf("CSV size %.1f MB, JSON size %.1f MB\n", QFileInfo(csvFile).size() / 1e6,
                QFileInfo(jsonFile).size() / 1e6);
    // Rates are records per second, so csv / loop is a speedup: 4 million against 1 million prints
    // 4.00x. The floor ratios are turned round to compare times: a floor of 10 million against a
    // formatter's 5 million prints 2.00x.
    std::printf("CsvFormatter / QTextStream loop: %.2fx faster (same bytes: %s)\n", csv / loop,
                sameAsLoop ? "yes" : "NO");
    std::printf("CsvFormatter time per record / floor's: %.2fx (same bytes: %s)\n",
                csvFloorRate / csv, csvSameAsFloor ? "yes" : "NO");
    std::printf("JsonFormatter time per record / floor's: %.2fx (same bytes: %s)\n",
                jsonFloorRate / json, jsonSameAsFloor ? "yes" : "NO");
    // Rates are tested besides the bytes because a failed phase returns -1, whatever its file
    // holds.
    return sameAsLoop && csvSameAsFloor && jsonSameAsFloor && loop > 0 && csv > 0 && json > 0
                   && csvFloorRate > 0 && jsonFloorRate > 0
               ? 0
               : 1;
}
