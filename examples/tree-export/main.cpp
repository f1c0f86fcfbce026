// tree-export: the library at work on a directory tree.
//
// Lists a directory through DirectoryInfo and FileInfo into a QStandardItemModel, shows it as one
// flat list through FlatProxyModel, changes the tree model and shows the list following each
// change, and exports the list as CSV and JSON through an IWriter. See README.md beside this file.

#include "flatlist.h"
#include "flatlistwriter.h"
#include "progress.h"
#include "sampletree.h"
#include "treelister.h"

#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>
#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/formattertype.h>
#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtGui/QStandardItemModel>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#    include <unistd.h>
#endif

using ORN::Common::Core::DirectoryInfo;
using ORN::Common::Core::FileInfo;
using ORN::Common::IO::FormatterType;
using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Exit codes.
enum { Success = 0, Failure = 1, UsageError = 2, OutOfStep = 3 };

// Rows printed of each listing of the flat list by default; the rest is counted.
const int RowsShownByDefault = 10;

// Errors go to stderr, so a redirected listing on stdout stays free of them.
void printError(const QString &message)
{
    std::fputs(qUtf8Printable(QStringLiteral("tree-export: ") + message), stderr);
    std::fputc('\n', stderr);
}

// A path as messages show it: native separators, control characters made visible.
QString quoted(const QString &path)
{
    return QLatin1Char('\'') + visible(QDir::toNativeSeparators(path)) + QLatin1Char('\'');
}

// The number of items in the subtree of index, index included.
int subtreeSize(const QAbstractItemModel &model, const QModelIndex &index)
{
    // As the flat list is depth-first with parents before children, this is also the number of
    // consecutive rows the subtree takes there: an item at row f fills rows f to f + count - 1.
    int count = 1;
    const int rows = model.rowCount(index);
    for (int row = 0; row < rows; ++row)
        count += subtreeSize(model, model.index(row, 0, index));
    return count;
}

// Sets the size of item's ancestors to the sum of their children's sizes (held at the largest
// qint64, see addSizes), leaving out `leaving`, a child about to be removed. Summed afresh rather
// than adjusted, so that a sum once held at the limit comes back down.
void updateAncestorSizes(QStandardItem *item, const QStandardItem *leaving = nullptr)
{
    // Works from the nearest ancestor upwards, so each sum is built from children already brought
    // up to date. The item must be in the tree at that time: without a parent the loop does not
    // run, which is also right for a top-level item.
    for (QStandardItem *parent = item->parent(); parent; parent = parent->parent()) {
        qint64 total = 0;
        for (int row = 0; row < parent->rowCount(); ++row) {
            // `leaving` matches only among the children of the nearest parent. Higher up it is
            // already missing from the sums: with children of 100 and 200 and the second one
            // leaving, the parent is set to 100 and the grandparent adds that 100.
            if (parent->child(row) != leaving)
                total = addSizes(
                    total,
                    parent->child(row, TreeColumn::Size)->data(Qt::DisplayRole).toLongLong());
        }
        // The size sits in the parent's own row, in another column, so it is reached through the
        // level above. QStandardItem::parent() is null for a top-level item, whose row belongs to
        // the model itself. Each row needs an item in the size column, since the result is used
        // without a test.
        QStandardItem *size = parent->parent()
                                  ? parent->parent()->child(parent->row(), TreeColumn::Size)
                                  : parent->model()->item(parent->row(), TreeColumn::Size);
        size->setData(total, Qt::DisplayRole);
    }
}

QStandardItem *childItem(QStandardItemModel &tree, QStandardItem *parent, int row, int column)
{
    // A null parent means the top level, as folderForInsert returns it.
    return parent ? parent->child(row, column) : tree.item(row, column);
}

bool isFolder(const QStandardItem *item)
{
    // An item without this role gives an invalid QVariant, which reads as false.
    return item->data(TreeRole::IsFolder).toBool();
}

// The folder in which the demo adds a folder: the first top-level folder, or none (the top
// level) when there is no folder.
QStandardItem *folderForInsert(QStandardItemModel &tree)
{
    for (int row = 0; row < tree.rowCount(); ++row) {
        if (isFolder(tree.item(row)))
            return tree.item(row);
    }
    return nullptr;
}

// Whether item is the added folder, holds it, or lies inside it.
bool touchesAdded(const QStandardItem *item, const QStandardItem *added)
{
    // Two walks towards the root: the first, starting at the added folder, meets item when item is
    // that folder or holds it; the second, starting at item, meets the added folder when item lies
    // inside it. With no added folder both find nothing.
    for (const QStandardItem *p = added; p; p = p->parent()) {
        if (p == item)
            return true;
    }
    for (const QStandardItem *p = item; p; p = p->parent()) {
        if (p == added)
            return true;
    }
    return false;
}

// The item the demo removes, never the folder added before nor one that holds it: the first
// child folder of the last top-level folder that does not hold it, or that folder itself when it
// has no child folder; else the last folder anywhere that neither is nor holds the added one;
// else the last such item of any kind; else none.
QStandardItem *itemToRemove(QStandardItemModel &tree, const QStandardItem *added)
{
    // The search runs from the end because folderForInsert picks the first top-level folder. With
    // src, docs and tests at the top, the new folder goes into src and the removal looks in tests.
    for (int row = tree.rowCount() - 1; row >= 0; --row) {
        QStandardItem *top = tree.item(row);
        if (!isFolder(top) || touchesAdded(top, added))
            continue;
        for (int child = 0; child < top->rowCount(); ++child) {
            if (isFolder(top->child(child)))
                return top->child(child);
        }
        return top;
    }
    // Reached when no top-level folder is free of the added one, for example when there is a
    // single folder and it received the new one.
    std::vector<QStandardItem *> items; // depth-first, parents first
    std::vector<QStandardItem *> stack{tree.invisibleRootItem()};
    while (!stack.empty()) {
        QStandardItem *parent = stack.back();
        stack.pop_back();
        // Children are pushed last to first, so the first child is popped first and items ends up
        // in the order of the flat list.
        for (int row = parent->rowCount() - 1; row >= 0; --row)
            stack.push_back(parent->child(row));
        if (parent != tree.invisibleRootItem())
            items.push_back(parent);
    }
    QStandardItem *other = nullptr;
    // Going backwards, the first folder met is the last one in the list and wins at once. A file
    // or link is only remembered, so it is used when no folder qualifies.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (touchesAdded(*it, added))
            continue;
        if (isFolder(*it))
            return *it;
        if (!other)
            other = *it;
    }
    return other;
}

class Demo
{
public:
    explicit Demo(int maxRows)
        : m_maxRows(maxRows), m_progress(QStringLiteral("listing")), m_log(&m_flat)
    { }

    int run(const QString &rootPath, const QString &outputDir);

private:
    // Prints what the proxy announced and checks the flat list against the tree.
    bool reportChange(const QString &change);
    bool addFolder();
    // `added` must still be in the tree, as it is compared with the items there to keep it from
    // being removed.
    bool removeFolder(const QStandardItem *added);
    bool sortBySize();
    bool exportList(const QString &outputDir);

    int m_maxRows;
    Progress m_progress;
    QStandardItemModel m_tree;
    FlatProxyModel m_flat;
    SignalLog m_log;
    QPersistentModelIndex m_addedFolder;
    // Whether entries were left out for a reason other than permissions, hidden or undecodable
    // names: the run then ends with Failure, after the export.
    bool m_incomplete = false;
};

bool Demo::reportChange(const QString &change)
{
    // Taking the lines empties the log, so each change is reported with its own signals. They are
    // printed before the check, so they can be seen even when the check fails.
    for (const QString &line : m_log.take())
        printLine(QStringLiteral("  proxy ") + line);
    m_progress.setStage(QStringLiteral("checking the flat list"));
    const int outOfStep = firstRowOutOfStep(m_flat, m_progress);
    m_progress.finish();
    if (outOfStep >= 0) {
        printError(QStringLiteral("the flat list is out of step with the tree at row %1 after %2")
                       .arg(outOfStep)
                       .arg(change));
        return false;
    }
    printLine(QStringLiteral("  flat list: %1, in step with the tree")
                  .arg(counted(m_flat.rowCount(), "row")));
    return true;
}

bool Demo::addFolder()
{
    QStandardItem *parent = folderForInsert(m_tree);
    const QString parentPath = parent ? parent->data(TreeRole::Path).toString() : QString();
    QString name = QStringLiteral("new-folder");
    for (int n = 2;; ++n) {
        bool taken = false;
        const int rows = parent ? parent->rowCount() : m_tree.rowCount();
        for (int row = 0; row < rows && !taken; ++row)
            taken = childItem(m_tree, parent, row, TreeColumn::Name)->text() == name;
        if (!taken)
            break;
        name = QStringLiteral("new-folder-%1").arg(n);
    }
    const QString path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;

    struct NewFile
    {
        const char *name;
        const char *suffix;
        qint64 size;
    };
    const NewFile files[]
        = {{"plan.md", "md", 1200}, {"budget.csv", "csv", 3400}, {"sketch.svg", "svg", 560}};
    QList<QStandardItem *> folder = makeTreeRow(name, path, 0, QString(), true);
    qint64 total = 0;
    for (const NewFile &file : files) {
        const QString fileName = QLatin1String(file.name);
        folder.first()->appendRow(makeTreeRow(fileName, path + QLatin1Char('/') + fileName,
                                              file.size, QLatin1String(file.suffix), false));
        total = addSizes(total, file.size);
    }
    folder.at(TreeColumn::Size)->setData(total, Qt::DisplayRole);

    printLine();
    printLine(QStringLiteral("Change 1: add folder %1 with %2 to the tree model")
                  .arg(quoted(path), counted(folder.first()->rowCount(), "file")));
    // One insert of a folder that already holds its files: the proxy announces all four rows.
    if (parent)
        parent->appendRow(folder);
    else
        m_tree.appendRow(folder);
    updateAncestorSizes(folder.first());
    m_addedFolder = m_flat.mapFromSource(folder.first()->index());
    if (!reportChange(QStringLiteral("the insert")))
        return false;
    const int first = m_addedFolder.row();
    printFlatRows(m_flat, first, first + subtreeSize(m_tree, folder.first()->index()) - 1,
                  m_maxRows);
    return true;
}

bool Demo::removeFolder(const QStandardItem *added)
{
    QStandardItem *item = itemToRemove(m_tree, added);
    printLine();
    if (!item) {
        printLine(QStringLiteral("Change 2: nothing to remove but the folder just added, which "
                                 "stays"));
        return true;
    }
    const QModelIndex index = item->index();
    const int first = m_flat.mapFromSource(index).row();
    const int count = subtreeSize(m_tree, index);
    printLine(QStringLiteral("Change 2: remove %1 %2 with everything below it; these rows go:")
                  .arg(isFolder(item)                          ? QStringLiteral("folder")
                       : item->data(TreeRole::IsLink).toBool() ? QStringLiteral("link")
                                                               : QStringLiteral("file"))
                  .arg(quoted(item->data(TreeRole::Path).toString())));
    printFlatRows(m_flat, first, first + count - 1, m_maxRows);
    updateAncestorSizes(item, item);
    if (item->parent())
        item->parent()->removeRow(item->row());
    else
        m_tree.removeRow(item->row());
    return reportChange(QStringLiteral("the removal"));
}

bool Demo::sortBySize()
{
    printLine();
    printLine(QStringLiteral("Change 3: sort the tree model by size, largest first"));
    // Persistent indexes of the proxy follow their items through the new order.
    struct Tracked
    {
        QPersistentModelIndex index;
        int rowBefore;
    };
    std::vector<Tracked> tracked;
    if (m_addedFolder.isValid())
        tracked.push_back({m_addedFolder, m_addedFolder.row()});
    for (int row = m_tree.rowCount() - 1; row >= 0; --row) {
        if (isFolder(m_tree.item(row))) {
            const int flatRow = m_flat.mapFromSource(m_tree.index(row, 0)).row();
            tracked.push_back({QPersistentModelIndex(m_flat.index(flatRow, 0)), flatRow});
            break;
        }
    }
    m_tree.sort(TreeColumn::Size, Qt::DescendingOrder);
    if (!reportChange(QStringLiteral("sorting")))
        return false;
    for (const Tracked &item : tracked) {
        printLine(QStringLiteral("  persistent index of %1: row %2 before, row %3 now")
                      .arg(quoted(item.index.data(TreeRole::Path).toString()))
                      .arg(item.rowBefore)
                      .arg(item.index.row()));
    }
    printFlatRows(m_flat, 0, m_flat.rowCount() - 1, m_maxRows);
    return true;
}

bool Demo::exportList(const QString &outputDir)
{
    struct Format
    {
        FormatterType type;
        const char *name;
        const char *suffix;
    };
    const Format formats[]
        = {{FormatterType::Csv, "CSV", "csv"}, {FormatterType::Json, "JSON", "json"}};
    const DirectoryInfo directory(outputDir);
    // A format that fails is reported and the next one is still tried; the flag keeps the failure
    // for the exit status.
    bool written = true;
    printLine();
    for (const Format &format : formats) {
        const QString fileName
            = directory.absoluteFilePath(QStringLiteral("tree.") + QLatin1String(format.suffix));
        m_progress.setStage(QStringLiteral("writing ") + QLatin1String(format.name));
        // A fresh writer for each format, so its record count and error text belong to that file
        // alone.
        FlatListWriter writer(fileName, m_flat, m_progress);
        if (!writer.write(format.type)) {
            printError(QStringLiteral("cannot write %1: %2; a file already there is left as it was")
                           .arg(quoted(fileName), writer.errorString()));
            written = false;
            continue;
        }
        printLine(QStringLiteral("Exported %1 as %2 to")
                      .arg(counted(writer.records(), "record"))
                      .arg(QLatin1String(format.name)));
        printLine(QStringLiteral("  file: ") + visible(fileName));
    }
    m_progress.finish();
    return written;
}

int Demo::run(const QString &rootPath, const QString &outputDir)
{
    TreeLister lister(m_tree, m_progress);
    lister.list(rootPath);
    printLine(QStringLiteral("Listed %1 and %2, %3 in all")
                  .arg(counted(lister.folders(), "folder"), counted(lister.files(), "file"),
                       counted(lister.bytes(), "byte")));
    if (lister.links() > 0)
        printLine(QStringLiteral("Links to folders, listed (marked @) and not followed: %1")
                      .arg(lister.links()));
    const QList<TreeLister::Unreadable> unreadable = lister.unreadable();
    if (!unreadable.isEmpty()) {
        printLine(QStringLiteral("%1 of the folders could not be read, listed as empty")
                      .arg(unreadable.size()));
        for (const TreeLister::Unreadable &folder : unreadable) {
            printError(QStringLiteral("cannot read '%1': %2; listed as empty")
                           .arg(folder.path, folder.reason));
            m_incomplete = m_incomplete || !folder.permissions;
        }
    }
    const QStringList undecodable = lister.undecodable();
    if (!undecodable.isEmpty()) {
        printLine((undecodable.size() == 1 ? QStringLiteral("1 entry")
                                           : QStringLiteral("%1 entries").arg(undecodable.size()))
                  + QStringLiteral(" left out: the names are not valid in the file-name "
                                   "encoding (UTF-8)"));
        for (const QString &name : undecodable)
            printError(QStringLiteral("cannot decode the name '%1'; left out").arg(name));
    }

    m_flat.setSourceModel(&m_tree);
    m_log.take();
    printLine();
    printLine(QStringLiteral("Flat list through FlatProxyModel: %1, each indented by its depth "
                             "in the tree")
                  .arg(counted(m_flat.rowCount(), "row")));
    printFlatRows(m_flat, 0, m_flat.rowCount() - 1, m_maxRows);
    m_progress.setStage(QStringLiteral("checking the flat list"));
    const bool outOfStep = firstRowOutOfStep(m_flat, m_progress) >= 0;
    m_progress.finish();
    if (outOfStep) {
        printError(QStringLiteral("the flat list does not match the tree"));
        return OutOfStep;
    }

    if (!addFolder())
        return OutOfStep;
    const QStandardItem *added = m_tree.itemFromIndex(m_flat.mapToSource(m_addedFolder));
    if (!removeFolder(added) || !sortBySize())
        return OutOfStep;
    if (!exportList(outputDir))
        return Failure;
    if (m_incomplete) {
        printError(QStringLiteral("the listing is incomplete: folders named above could not be "
                                  "read for a reason other than their permissions"));
        return Failure;
    }
    return Success;
}

// Why a directory could not be made: the reason for the first ancestor that stops it, as mkdir
// -p names it. A dangling link is an entry that is there ("File exists"), and a directory that
// refuses new entries says why (a read-only file system, its permissions).
QString missingDirectoryReason(const QString &path)
{
    QFileInfo ancestor(QFileInfo(path).absoluteFilePath());
    while (!ancestor.exists() && !ancestor.isSymLink() && !ancestor.isRoot())
        ancestor = QFileInfo(ancestor.absolutePath());
    int error = EIO;
    if (!ancestor.exists())
        error = EEXIST; // a dangling link
    else if (!ancestor.isDir())
        error = ENOTDIR;
#ifdef Q_OS_UNIX
    else if (::access(QFile::encodeName(ancestor.filePath()).constData(), W_OK | X_OK) != 0)
        error = errno;
#else
    else if (!ancestor.isWritable())
        error = EACCES;
#endif
    return QString::fromLocal8Bit(std::strerror(error));
}

int usageError(const QString &message)
{
    printError(message + QStringLiteral(" (see tree-export --help)"));
    return UsageError;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tree-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TREE_EXPORT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists a directory tree into a tree model, shows it as one flat list through\n"
        "FlatProxyModel, changes the tree model and shows the list following each change,\n"
        "then exports the list as tree.csv and tree.json.\n"
        "\n"
        "Exit status: 0 on success, 1 when the directory cannot be listed, the temporary\n"
        "directory is missing, the output directory or an output file cannot be written,\n"
        "or a folder below it cannot be read for a reason other than its permissions,\n"
        "2 for a wrong command line, 3 when the flat list and the tree disagree."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("Directory to list. Without it, a sample tree of a few hundred folders "
                       "and files is made in a temporary directory and removed at the end."),
        QStringLiteral("[PATH]"));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Directory for tree.csv and tree.json, made when missing. Default: a new "
                       "directory in the system's temporary directory, kept after the run."),
        QStringLiteral("dir"));
    const QCommandLineOption maxRowsOption(
        QStringLiteral("max-rows"),
        QStringLiteral("Print at most n rows in each listing of the flat list, 0 for no limit. "
                       "Default: %1.")
            .arg(RowsShownByDefault),
        QStringLiteral("n"), QString::number(RowsShownByDefault));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Print every row of each listing."));
    parser.addOption(outputOption);
    parser.addOption(maxRowsOption);
    parser.addOption(allOption);

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(Success);
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments()); // prints Qt's options too, and exits
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1)
        return usageError(
            QStringLiteral("expected one directory, got %1 arguments").arg(arguments.size()));
    bool isNumber = false;
    const int maxRows = parser.value(maxRowsOption).toInt(&isNumber);
    if (!isNumber || maxRows < 0)
        return usageError(QStringLiteral("--max-rows takes a number of 0 or more, not %1")
                              .arg(quoted(parser.value(maxRowsOption))));
    if (parser.isSet(allOption) && parser.isSet(maxRowsOption))
        return usageError(QStringLiteral("--all and --max-rows exclude each other"));

    // The system's temporary directory, for the sample tree and the default output. Qt gives an
    // empty path when TMPDIR names a missing directory, and a directory made from that would
    // land in the file-system root.
    const bool needsTemporary = arguments.isEmpty() || !parser.isSet(outputOption);
    const QString temporary = QDir::tempPath();
    if (needsTemporary && (temporary.isEmpty() || !QFileInfo(temporary).isDir())) {
        printError(QStringLiteral("the system's temporary directory is missing (TMPDIR is %1); "
                                  "set TMPDIR to a directory that exists, or give PATH and "
                                  "--output")
                       .arg(quoted(qEnvironmentVariable("TMPDIR"))));
        return Failure;
    }

    // The directory to list: checked before anything is made on disk.
    QString rootPath;
    std::unique_ptr<QTemporaryDir> sample;
    if (arguments.isEmpty()) {
        sample = std::make_unique<QTemporaryDir>(temporary
                                                 + QStringLiteral("/tree-export-sample-XXXXXX"));
        QString failed;
        if (!sample->isValid()) {
            printError(QStringLiteral("cannot make the sample tree in %1: %2")
                           .arg(quoted(temporary), sample->errorString()));
            return Failure;
        }
        QString failure;
        if (!makeSampleTree(sample->path(), &failed, &failure)) {
            printError(QStringLiteral("cannot make the sample tree at %1: %2")
                           .arg(quoted(failed), failure));
            return Failure;
        }
        rootPath = sample->path();
        printLine(QStringLiteral("Sample tree, made for this run in a temporary directory:"));
    } else {
        rootPath = arguments.first();
        const FileInfo root(rootPath);
        if (!root.exists()) {
            printError(QStringLiteral("%1 does not exist").arg(quoted(rootPath)));
            return Failure;
        }
        if (!root.isDir()) {
            printError(QStringLiteral("%1 is not a directory").arg(quoted(rootPath)));
            return Failure;
        }
        if (!isListable(rootPath)) {
            printError(QStringLiteral("cannot read directory %1: %2")
                           .arg(quoted(rootPath), unlistableReason(rootPath)));
            return Failure;
        }
        printLine(QStringLiteral("Directory:"));
    }
    printLine(QStringLiteral("  path: ") + visible(DirectoryInfo(rootPath).absolutePath()));

    // Where the files go: made and tried now, so that a wrong place stops the run before any
    // work.
    QString outputDir;
    if (parser.isSet(outputOption)) {
        outputDir = parser.value(outputOption);
        const FileInfo output(outputDir);
        if (output.exists() && !output.isDir()) {
            printError(QStringLiteral("%1 is not a directory").arg(quoted(outputDir)));
            return Failure;
        }
        if (!output.exists() && !DirectoryInfo(DirectoryInfo::currentPath()).mkPath(outputDir)) {
            printError(QStringLiteral("cannot make output directory %1: %2")
                           .arg(quoted(outputDir), missingDirectoryReason(outputDir)));
            return Failure;
        }
    } else {
        QTemporaryDir output(temporary + QStringLiteral("/tree-export-XXXXXX"));
        if (!output.isValid()) {
            printError(QStringLiteral("cannot make an output directory in %1: %2")
                           .arg(quoted(temporary), output.errorString()));
            return Failure;
        }
        output.setAutoRemove(false);
        outputDir = output.path();
    }
    {
        // A directory that exists may still refuse new files (permissions, a read-only mount).
        QTemporaryFile probe(outputDir + QStringLiteral("/.tree-export-probe-XXXXXX"));
        if (!probe.open()) {
            printError(QStringLiteral("cannot write to output directory %1: %2")
                           .arg(quoted(outputDir), probe.errorString()));
            return Failure;
        }
    }

    // The CSV export is for people who open it in a spreadsheet: names such as "=cmd|calc.txt"
    // must show as text there, never run as formulas.
    ORN::Common::IO::IFormatter::registerFormatter(FormatterType::Csv, [](QIODevice &device) {
        auto *csv = new ORN::Common::IO::CsvFormatter(device);
        csv->setFormulaEscaping(true);
        return csv;
    });

    Demo demo(parser.isSet(allOption) ? 0 : maxRows);
    return demo.run(rootPath, outputDir);
}
