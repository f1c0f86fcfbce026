#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QVariantList>
#include <QtTest/QtTest>

// Takes the first `room` bytes and then fails, part way through a write as a full disk does.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    qint64 writes = 0;
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        ++writes;
        const qint64 n = qMin(size, m_room - qint64(taken.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, int(n));
        return n;
    }

private:
    qint64 m_room;
};

// Writes records into a device that fills after 100 KiB: the short block write is a failure with
// the device's reason, and nothing more reaches the device afterwards.
template<typename Formatter>
void writeUntilDeviceFails()
{
    FullDevice device(100 * 1024);
    Formatter formatter(device);
    formatter.begin();
    const QVariantList record = {QString(100, QLatin1Char('x')), 42};
    for (int i = 0; i < 5000; ++i)
        formatter.writeRecord(record);
    QCOMPARE(formatter.errorString(), QStringLiteral("No space left on device"));
    const qint64 writes = device.writes;
    for (int i = 0; i < 5000; ++i)
        formatter.writeRecord(record);
    formatter.end();
    QCOMPARE(device.writes, writes);
    QCOMPARE(device.taken.size(), 100 * 1024);
    QCOMPARE(formatter.errorString(), QStringLiteral("No space left on device"));
}
