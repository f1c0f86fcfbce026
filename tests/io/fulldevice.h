#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>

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
