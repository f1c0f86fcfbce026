// flat-view: a folder as a tree and, beside it, as one flat list through FlatProxyModel.
//
// Run it on a folder and expand folders in the tree: the list follows. The options after the
// folder drive the window without a person, for tests and screenshots; see --help.

#include "flatviewwindow.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <cstdio>
#include <functional>

namespace {

// Flushes after each line, so a program reading the output through a pipe gets a line as soon as
// it is printed rather than when the C library's buffer fills or the process ends.
void printLine(const QString &line)
{
    std::fputs(qUtf8Printable(line), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returns the exit status 1, so main can report an error and leave in a single return statement.
// The message goes to stderr and keeps the rows on stdout free of it.
int fail(const QString &message)
{
    std::fputs(qUtf8Printable(QStringLiteral("flat-view: ") + message), stderr);
    std::fputc('\n', stderr);
    return 1;
}

// Runs the event loop until done() is true, or for at most timeoutMs; returns done().
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is polled every 10 ms from a timer inside a local event loop, so loading,
    // sorting and painting go on meanwhile. The deadline is looked at on those ticks too, so a
    // slow event handler can stretch the wait a little past timeoutMs.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(10);
    // Tested once before the loop starts, so a condition that already holds costs no wait.
    if (!done())
        loop.exec();
    // Asked again rather than remembered from the tick: a condition that came true together with
    // the deadline still counts as reached.
    return done();
}

// Lets the model finish what it queued after loading (QFileSystemModel sorts on a zero timer),
// the views repaint and the search field's clear button fade in: Qt 5 never deletes that
// animation when it still runs at exit.
void settle()
{
    // The wait ends through its own condition after 300 ms; the 1000 ms limit is just the upper
    // bound runUntil asks for.
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= 300; }, 1000);
}

void printRows(const FlatViewWindow &window)
{
    const QStringList rows = window.listRows();
    printLine(QStringLiteral("rows %1").arg(rows.size()));
    for (const QString &row : rows)
        printLine(row);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("flat-view"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a folder in a QTreeView on QFileSystemModel and, beside it, as one "
                       "flat list in a QListView on FlatProxyModel over the same model."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Folder to show. Default: the home folder."),
                                 QStringLiteral("[FOLDER]"));
    const QCommandLineOption expandOption(
        QStringLiteral("expand"),
        QStringLiteral("Expand this folder (relative to FOLDER) and wait until it is loaded. "
                       "May be given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption findOption(QStringLiteral("find"),
                                        QStringLiteral("Type this text into the search field."),
                                        QStringLiteral("text"));
    const QCommandLineOption typeOption(
        QStringLiteral("type"),
        QStringLiteral("Type this text into the list (keyboard search by first letters)."),
        QStringLiteral("text"));
    const QCommandLineOption printOption(
        QStringLiteral("print-rows"),
        QStringLiteral("Print the flat list's rows once loaded and after each expansion."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window to this file and quit."),
        QStringLiteral("file"));
    parser.addOptions({expandOption, findOption, typeOption, printOption, screenshotOption});
    // Handles --help and unknown options itself by ending the process, so the code below sees a
    // well-formed command line.
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1)
        return fail(QStringLiteral("expected one folder, got %1 arguments").arg(arguments.size()));
    const QString folder = arguments.isEmpty() ? QDir::homePath() : arguments.first();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("'%1' is not a folder").arg(QDir::toNativeSeparators(folder)));

    FlatViewWindow window(folder);
    window.resize(860, 520);
    window.show();

    // Any one of the options turns the run into a script that ends by itself; with none of them
    // the window stays until the user closes it.
    const bool scripted = parser.isSet(expandOption) || parser.isSet(findOption)
                          || parser.isSet(typeOption) || parser.isSet(printOption)
                          || parser.isSet(screenshotOption);
    if (!scripted)
        return app.exec();

    const int timeoutMs = 20000;
    // The empty relative path stands for the root folder itself.
    if (!runUntil([&] { return window.isLoaded(QString()); }, timeoutMs))
        return fail(QStringLiteral("timed out loading '%1'").arg(window.rootPath()));
    settle();
    const bool print = parser.isSet(printOption);
    if (print)
        printRows(window);

    // Folders are expanded in the order given, each loaded and settled before the next, so
    // "--expand a --expand a/b" reaches a/b when the entries of a are there.
    for (const QString &dir : parser.values(expandOption)) {
        window.expand(dir);
        if (!runUntil([&] { return window.isLoaded(dir); }, timeoutMs))
            return fail(QStringLiteral("timed out loading '%1'").arg(dir));
        settle();
        if (print) {
            printLine(QStringLiteral("expanded ") + dir);
            printRows(window);
        }
    }
    if (parser.isSet(findOption)) {
        const QString text = parser.value(findOption);
        // setText emits textChanged as typing would, so the search runs through the window's own
        // connections.
        window.searchField()->setText(text);
        settle();
        // Both values go into one arg call, which replaces the markers in a single pass: a search
        // text that itself contains "%2" is printed as it is.
        printLine(QStringLiteral("find \"%1\": %2").arg(text, window.currentName()));
    }
    if (parser.isSet(typeOption)) {
        const QString text = parser.value(typeOption);
        window.listView()->setFocus();
        // The keyboard search starts from the list's current row, so after --find it goes on from
        // the row found there. It moves the current row before returning, hence no settle() before
        // the print.
        window.listView()->keyboardSearch(text);
        printLine(QStringLiteral("type \"%1\": %2").arg(text, window.currentName()));
    }
    if (parser.isSet(screenshotOption)) {
        settle();
        const QString file = parser.value(screenshotOption);
        // The picture format follows from the file's suffix; save() returns false for a suffix Qt
        // cannot write as well as for a file it cannot open.
        if (!window.grab().save(file))
            return fail(QStringLiteral("cannot save the screenshot to '%1'").arg(file));
    }
    return 0;
}
