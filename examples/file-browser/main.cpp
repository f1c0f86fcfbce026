// file-browser: a folder in a Qt Quick TreeListView with QFileSystemModel's columns (name, size,
// type, date modified) and a header.
//
// Run it on a folder. The options after the folder drive the window without a person, for
// pictures and tests; see --help.

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlError>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickItemGrabResult>
#include <QtQuick/QQuickWindow>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#    include <QtGui/QFileSystemModel>
#    include <QtGui/QGuiApplication>
using Application = QGuiApplication;
#else
#    include <QtWidgets/QApplication>
#    include <QtWidgets/QFileSystemModel>
using Application = QApplication; // QFileSystemModel is part of Qt Widgets on Qt 5
#endif

#include <cstdio>
#include <functional>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Returns 1 so that main() can leave with return fail(...).
int fail(const QString &message)
{
    std::fputs(qUtf8Printable(QStringLiteral("file-browser: ") + message), stderr);
    std::fputc('\n', stderr);
    return 1;
}

// Runs the event loop until done() is true, or for at most timeoutMs; returns done().
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // Polls every 10 ms, since done() is an arbitrary condition with no signal to wait for; the
    // timer's events also wake the loop so that the timeout gets checked.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(10);
    // A condition already met costs no loop run. Asking again at the end counts a success that
    // arrives together with the timeout.
    if (!done())
        loop.exec();
    return done();
}

// Lets QFileSystemModel sort what it listed (on a timer) and the scene repaint.
void settle()
{
    // Waits a fixed 300 ms while events are handled; the 1000 ms limit is only a cap, as the
    // condition is met earlier.
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= 300; }, 1000);
}

QImage grab(QQuickWindow *window)
{
    QImage image = window->grabWindow();
    if (!image.isNull())
        return image;
    // Qt 5's software renderer gives no image on the offscreen platform; the root item does.
    const QSharedPointer<QQuickItemGrabResult> result = window->contentItem()->grabToImage();
    if (!result)
        return QImage();
    QEventLoop loop;
    // The grab finishes in a later frame, so a nested loop waits for ready(), for at most 10 s. If
    // it has not come by then, the image is still null and save() in main() fails.
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    image = QImage(result->image().size(), QImage::Format_ARGB32_Premultiplied);
    // The root item's picture lacks the window's background, so it is painted over a fill of the
    // window's color.
    image.fill(window->color());
    QPainter painter(&image);
    painter.drawImage(0, 0, result->image());
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("file-browser"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a folder with its files' size, type and date in a Qt Quick "
                       "TreeListView over QFileSystemModel."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Folder to show. Default: the home folder."),
                                 QStringLiteral("[FOLDER]"));
    const QCommandLineOption expandOption(
        QStringLiteral("expand"),
        QStringLiteral("Open this folder (relative to FOLDER) and wait until it is listed. May be "
                       "given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("Print the header and the rows (name, size, type) and quit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window to this file and quit."),
        QStringLiteral("file"));
    parser.addOptions({expandOption, listOption, screenshotOption});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options declared above.
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1)
        return fail(QStringLiteral("expected one folder, got %1 arguments").arg(arguments.size()));
    // Made absolute because the paths in loaded have the same form, and waiting for a listing
    // compares the strings.
    const QString folder
        = QDir(arguments.isEmpty() ? QDir::homePath() : arguments.first()).absolutePath();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("'%1' is not a folder").arg(QDir::toNativeSeparators(folder)));

    QFileSystemModel fileSystemModel;
    QStringList loaded;
    // Connected before setRootPath() starts the listing, so the signal for the first folder cannot
    // be missed.
    QObject::connect(&fileSystemModel, &QFileSystemModel::directoryLoaded,
                     [&](const QString &path) { loaded += QDir(path).absolutePath(); });
    fileSystemModel.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    fileSystemModel.setRootPath(folder);

    QStringList errors;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral(FILE_BROWSER_QML_IMPORT_DIR));
        // Connected before load(), whose errors become the message when no window comes up.
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                errors += warning.toString();
        });
        // Must come before load(), because initial properties are applied while the root object is
        // created.
        engine.setInitialProperties(
            {{QStringLiteral("fileSystemModel"), QVariant::fromValue<QObject *>(&fileSystemModel)},
             {QStringLiteral("rootIndex"), fileSystemModel.index(folder)}});
        engine.load(QUrl(QStringLiteral("qrc:/file-browser/Main.qml")));
        auto *window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        // Each step yields null when the one before did, so the single test of flat covers the
        // window and browser as well; from there on all three can be used.
        QObject *browser
            = window ? window->findChild<QObject *>(QStringLiteral("browser")) : nullptr;
        auto *flat = browser ? qobject_cast<FlatProxyModel *>(
                         browser->property("flatModel").value<QObject *>())
                             : nullptr;
        if (!flat)
            return fail(errors.join(QLatin1Char('\n')));
        window->show();

        const bool scripted = parser.isSet(expandOption) || parser.isSet(listOption)
                              || parser.isSet(screenshotOption);
        // Without a driving option the event loop runs until the application quits; all that
        // follows is for scripted runs.
        if (!scripted)
            return app.exec();

        const int timeoutMs = 20000;
        if (!runUntil([&] { return loaded.contains(folder); }, timeoutMs))
            return fail(QStringLiteral("timed out listing '%1'").arg(folder));
        settle();
        // Folders are opened in the order given, and each must already have a row: for a nested
        // one, pass --expand src before --expand src/lib. The row is looked up afresh each time,
        // since earlier listings and sorting may have moved it.
        for (const QString &dir : parser.values(expandOption)) {
            const QString path = QDir(QDir(folder).filePath(dir)).absolutePath();
            const QModelIndex item = fileSystemModel.index(path);
            QVariant row;
            // rowAtIndex and expand are called by name through the meta-object system; arguments
            // and result travel as QVariant, the type QML uses for untyped function parameters.
            QMetaObject::invokeMethod(browser, "rowAtIndex", Q_RETURN_ARG(QVariant, row),
                                      Q_ARG(QVariant, QVariant::fromValue(item)));
            if (!item.isValid() || row.toInt() < 0)
                return fail(QStringLiteral("no folder '%1' in the view").arg(dir));
            QMetaObject::invokeMethod(browser, "expand", Q_ARG(QVariant, row));
            // Listing runs in the background, so the children can be counted on only once
            // directoryLoaded has named this path.
            if (!runUntil([&] { return loaded.contains(path); }, timeoutMs))
                return fail(QStringLiteral("timed out listing '%1'").arg(dir));
            settle();
        }
        if (parser.isSet(listOption)) {
            QStringList header;
            for (int c = 0; c < flat->columnCount(); ++c)
                header += flat->headerData(c, Qt::Horizontal).toString();
            std::printf("%s\n", qUtf8Printable(header.join(QLatin1String(" | "))));
            for (int r = 0; r < flat->rowCount(); ++r) {
                const QModelIndex name = flat->index(r, 0);
                // Two spaces for each level of depth: a row at depth 2 is indented by 4.
                const QString indent(name.data(FlatProxyModel::DepthRole).toInt() * 2,
                                     QLatin1Char(' '));
                std::printf("%s%s | %s | %s\n", qUtf8Printable(indent),
                            qUtf8Printable(name.data().toString()),
                            qUtf8Printable(flat->index(r, 1).data().toString()),
                            qUtf8Printable(flat->index(r, 2).data().toString()));
            }
        }
        if (parser.isSet(screenshotOption)) {
            settle();
            const QString file = parser.value(screenshotOption);
            if (!grab(window).save(file))
                return fail(QStringLiteral("cannot save the picture to '%1'").arg(file));
        }
    }
    // The engine is gone by now, so this includes warnings from its destruction; a single QML
    // warning makes even a completed scripted run exit with 1.
    if (!errors.isEmpty())
        return fail(errors.join(QLatin1Char('\n')));
    return 0;
}
