#ifndef TREE_EXPORT_PROGRESS_H
#define TREE_EXPORT_PROGRESS_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

// Reports a long stage on stderr: nothing for the first second, then one line a second, so
// small trees print nothing and the standard output stays free of it.
class Progress
{
public:
    explicit Progress(const QString &stage);

    void setStage(const QString &stage);
    void step()
    {
        // Reading the clock is cheap, but not as cheap as an increment.
        if ((++m_count & 0x3ff) == 0)
            report();
    }
    // Writes a closing line when the stage reported anything.
    void finish();

private:
    void report();

    QString m_stage;
    qint64 m_count = 0;
    qint64 m_lastReport = 0;
    bool m_reported = false;
    QElapsedTimer m_timer;
};

#endif // TREE_EXPORT_PROGRESS_H
