// tree-list: a folder as a tree in a Qt Quick ListView, through FlatProxyModel on
// QFileSystemModel, with folders that open and close and a search that opens the folders above
// what it finds.
//
// Run it on a folder. The options after the folder drive the window without a person, for
// pictures; see --help.

#include "treelist.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImage>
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

namespace {

// Prints the message and gives back exit status 1, so that main() can report a failure and end in
// one statement, return fail(...).
int fail(const QString &message)
{
    std::fputs(qUtf8Printable(QStringLiteral("tree-list: ") + message), stderr);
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
    // Polled on a timer, since done() looks at state that changes as events arrive. The timer
    // fires while loop.exec() runs, so quit() cannot come before the loop has started.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(10);
    if (!done())
        loop.exec();
    // Asked once more instead of remembering why the loop ended, so a condition met just as the
    // time ran out still counts. done() is thus called repeatedly and must be cheap and free of
    // side effects.
    return done();
}

// Lets QFileSystemModel sort what it listed (it does so on a timer) and the scene repaint.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    // Elapsed time is the condition itself, so the wait ends at the first tick from 300 ms on,
    // with events handled meanwhile; the limit of 1000 ms lies beyond that and does not decide.
    runUntil([&] { return clock.elapsed() >= 300; }, 1000);
}

} // namespace

int main(int argc, char *argv[])
{
    // Created first: the parser reads its arguments, and the models and window in TreeList need
    // it. Locals are destroyed in reverse order, so treeList goes before app.
    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("tree-list"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a folder as a tree in a Qt Quick ListView through FlatProxyModel "
                       "on QFileSystemModel."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Folder to show. Default: the home folder."),
                                 QStringLiteral("[FOLDER]"));
    const QCommandLineOption expandOption(
        QStringLiteral("expand"),
        QStringLiteral("Open this folder (relative to FOLDER) and wait until it is listed. May be "
                       "given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption findOption(
        QStringLiteral("find"),
        QStringLiteral("Search for this text, as Enter in the search field."),
        QStringLiteral("text"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window to this file and quit."),
        QStringLiteral("file"));
    parser.addOptions({expandOption, findOption, screenshotOption});
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1)
        return fail(QStringLiteral("expected one folder, got %1 arguments").arg(arguments.size()));
    const QString folder = arguments.isEmpty() ? QDir::homePath() : arguments.first();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("'%1' is not a folder").arg(QDir::toNativeSeparators(folder)));

    TreeList treeList(folder);
    if (!treeList.load({QStringLiteral(TREE_LIST_QML_IMPORT_DIR)}))
        return fail(treeList.errors().join(QLatin1Char('\n')));
    treeList.window()->show();

    const bool scripted
        = parser.isSet(expandOption) || parser.isSet(findOption) || parser.isSet(screenshotOption);
    // Without these options the window runs until the user closes it. With them main() handles
    // events in runUntil() and never enters app.exec().
    if (!scripted)
        return app.exec();

    // The limit holds for each single wait, not for the whole run: with two --expand options there
    // are three such waits, the first for the shown folder itself.
    const int timeoutMs = 20000;
    if (!runUntil([&] { return treeList.isLoaded(QString()); }, timeoutMs))
        return fail(QStringLiteral("timed out listing '%1'").arg(treeList.rootPath()));
    settle();
    for (const QString &dir : parser.values(expandOption)) {
        // Options are handled in the order given, so with --expand a --expand a/b the folder a is
        // open and listed before a/b is looked up.
        const QModelIndex item
            = treeList.fileSystemModel()->index(QDir(treeList.rootPath()).filePath(dir));
        if (!item.isValid())
            return fail(QStringLiteral("no folder '%1' in the list").arg(dir));
        treeList.flatModel()->expand(item);
        if (!runUntil([&] { return treeList.isLoaded(dir); }, timeoutMs))
            return fail(QStringLiteral("timed out listing '%1'").arg(dir));
        settle();
    }
    if (parser.isSet(findOption)) {
        const QString text = parser.value(findOption);
        treeList.window()
            ->findChild<QObject *>(QStringLiteral("searchField"))
            ->setProperty("text", text);
        const QString found = treeList.find(text);
        // A search without a match prints an empty path and does not count as a failure; the exit
        // status stays 0.
        std::printf("find \"%s\": %s\n", qUtf8Printable(text), qUtf8Printable(found));
    }
    if (parser.isSet(screenshotOption)) {
        settle();
        const QString file = parser.value(screenshotOption);
        // A null picture from grab() cannot be saved either, so both failures end here. The
        // picture format follows the file name's suffix.
        if (!treeList.grab().save(file))
            return fail(QStringLiteral("cannot save the picture to '%1'").arg(file));
    }
    return 0;
}
