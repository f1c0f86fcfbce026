/*
 * Prints progress for one named stage at a time: step calls report at every 1024th entry, and
 * report prints only when at least a second has passed since the last line.
 */
#include "progress.h"

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::fputs(qUtf8Printable(line), stderr);
    std::fputc('\n', stderr);
}

} // namespace

Progress::Progress(const QString &stage) : m_stage(stage)
{
    m_timer.start();
}

void Progress::setStage(const QString &stage)
{
    // Closes the old stage first, while its name, count and clock are still in place.
    finish();
    m_stage = stage;
    m_count = 0;
    m_lastReport = 0;
    m_reported = false;
    m_timer.restart();
}

void Progress::report()
{
    const qint64 now = m_timer.elapsed();
    if (now - m_lastReport < 1000)
        return;
    m_lastReport = now;
    m_reported = true;
    printLine(QStringLiteral("tree-export: %1: %2 entries...").arg(m_stage).arg(m_count));
}

void Progress::finish()
{
    if (!m_reported)
        return;
    printLine(QStringLiteral("tree-export: %1: %2 entries, done in %3 s")
                  .arg(m_stage)
                  .arg(m_count)
                  .arg(double(m_timer.elapsed()) / 1000.0, 0, 'f', 1));
    // A repeated call then stays silent.
    m_reported = false;
}
