// The file-browser example run as a user runs it, on a tree the test makes: the header shows
// QFileSystemModel's columns, a folder opens, the rows carry sizes and types, and the window
// draws them (the picture is kept for the README).

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

class TestFileBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsOpensAndDraws();
};

void TestFileBrowser::listsOpensAndDraws()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.filePath(QStringLiteral("Projects")));
    for (const char *folder : {"garden/plans", "garden/photos", "kitchen", "workshop"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    const QList<QPair<const char *, int>> files = {{"garden/budget.csv", 2048},
                                                   {"garden/notes.txt", 12},
                                                   {"garden/plans/beds.svg", 4000},
                                                   {"kitchen/recipes.md", 300},
                                                   {"todo.txt", 99}};
    for (const auto &file : files) {
        QFile f(root.filePath(QLatin1String(file.first)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(file.second, 'x')), qint64(file.second));
    }
    QVERIFY(QDir().mkpath(QStringLiteral(FILE_BROWSER_PICTURES)));
    const QString picture = QStringLiteral(FILE_BROWSER_PICTURES "/file-browser.png");
    QFile::remove(picture);

    QProcess program;
    program.start(QStringLiteral(FILE_BROWSER_EXECUTABLE),
                  {root.path(), QStringLiteral("--expand"), QStringLiteral("garden"),
                   QStringLiteral("--expand"), QStringLiteral("garden/plans"),
                   QStringLiteral("--list"), QStringLiteral("--screenshot"), picture});
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(errors));
    QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    QVERIFY2(lines.size() == 10, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.at(0), QStringLiteral("Name | Size | Type | Date Modified"));
    // Names in the order QFileSystemModel sorts them (folders first), indented by depth.
    QStringList names;
    for (const QString &line : lines.mid(1))
        names += line.section(QLatin1String(" | "), 0, 0);
    QCOMPARE(names, (QStringList{"garden", "  photos", "  plans", "    beds.svg", "  budget.csv",
                                 "  notes.txt", "kitchen", "workshop", "todo.txt"}));
    QVERIFY2(lines.at(6).contains(QLatin1String("notes.txt | 12 bytes | ")),
             qPrintable(lines.at(6)));
    QVERIFY2(lines.at(1).contains(QLatin1String("Folder")), qPrintable(lines.at(1)));

    // The window drew rows, text, lines and the header: a blank window has a few colours.
    const QImage image(picture);
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 16, qPrintable(QString::number(colours.size())));
}

QTEST_GUILESS_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
