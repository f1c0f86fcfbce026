// Runs the flat-view example on the offscreen platform: expanding folders in the tree view adds
// their entries to the flat list, the search field and the list's keyboard search find rows, and
// the window can be saved as a picture.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QStringList out;
    QString err;
};

Run runFlatView(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // For sanitizer builds: leaks of Qt's own, which need whole stacks to be told apart. The
    // quotes keep a path with spaces whole.
    environment.insert(
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions='" FLAT_VIEW_LSAN_SUPPRESSIONS "':fast_unwind_on_malloc=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FLAT_VIEW_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput())
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestFlatView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expandFindAndShow();
    void notAFolder();
};

void TestFlatView::expandFindAndShow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.filePath(QStringLiteral("tree")));
    for (const char *folder : {"alpha/inner", "beta"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char *file : {"alpha/inner/deep.txt", "alpha/one.txt", "alpha/two.md", "beta/b.txt",
                             "readme.md", ".hidden"}) {
        QFile f(root.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString screenshot = dir.filePath(QStringLiteral("flat-view.png"));

    const Run run = runFlatView(
        {root.path(), QStringLiteral("--print-rows"), QStringLiteral("--expand"),
         QStringLiteral("alpha"), QStringLiteral("--expand"), QStringLiteral("alpha/inner"),
         QStringLiteral("--find"), QStringLiteral("deep"), QStringLiteral("--type"),
         QStringLiteral("be"), QStringLiteral("--screenshot"), screenshot});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Each expansion inserts the folder's entries right below it; collapsed folders show no
    // children and hidden files none at all, as in the tree view.
    const QStringList expected{
        QStringLiteral("rows 3"),
        QStringLiteral("alpha/"),
        QStringLiteral("beta/"),
        QStringLiteral("readme.md"),
        QStringLiteral("expanded alpha"),
        QStringLiteral("rows 6"),
        QStringLiteral("alpha/"),
        QStringLiteral("  inner/"),
        QStringLiteral("  one.txt"),
        QStringLiteral("  two.md"),
        QStringLiteral("beta/"),
        QStringLiteral("readme.md"),
        QStringLiteral("expanded alpha/inner"),
        QStringLiteral("rows 7"),
        QStringLiteral("alpha/"),
        QStringLiteral("  inner/"),
        QStringLiteral("    deep.txt"),
        QStringLiteral("  one.txt"),
        QStringLiteral("  two.md"),
        QStringLiteral("beta/"),
        QStringLiteral("readme.md"),
        // The search reaches a nested row from the top of the list.
        QStringLiteral("find \"deep\": deep.txt"),
        QStringLiteral("type \"be\": beta"),
    };
    QCOMPARE(run.out, expected);

    const QImage image(screenshot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 400 && image.height() >= 300);
    // Something was drawn: views, text and icons give many colours, a blank window one or two.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 16, qPrintable(QString::number(colours.size())));
}

void TestFlatView::notAFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const Run run = runFlatView({missing, QStringLiteral("--print-rows")});
    QCOMPARE(run.exitCode, 1);
    // Qt may add warnings of its own about the platform.
    QVERIFY2(run.err.split(QLatin1Char('\n'))
                 .contains(QStringLiteral("flat-view: '%1' is not a folder").arg(missing)),
             qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestFlatView)
#include "tst_flatview.moc"
