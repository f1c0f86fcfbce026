/*
 * TreeListView (ornCommon.Controls) beside Qt 6's TreeView, in the same offscreen scene over the
 * same source, each figure including the next frame the window renders.
 *
 *   bench_treelistview [--sizes 100000,1000000] [--shapes balanced,deep] [--chain 1000]
 *                      [--peer-sizes 100000] [--quick]
 *
 * Steps: bind the source, expand everything, collapse and expand again the first top-level
 * item with everything below it expanded, insert and remove a leaf in the middle with
 * everything expanded, positionViewAtIndex on a deep item (from everything collapsed), and
 * scroll one page. The peer (Qt 6 builds only) runs at the sizes of --peer-sizes. Exits with 1
 * when a view shows a wrong number of rows, so the quick run doubles as a smoke test.
 *
 * Before the measured steps, TreeListView binds the tree and expands everything once: the first
 * expansion of a tree in a process gets most of its memory fresh from the kernel, which costs
 * more than the expansion itself (on deep trees several times more). That first figure is
 * printed apart, beside a sweep of the source; the steps run on a warm heap, as the peer does
 * (it runs after our view) and as the proxy's own benchmark measures it.
 */

#include "benchtreemodel.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlError>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Node = BenchTreeModel::Node;

namespace {

const char *const controlScene = R"(
import QtQuick 2.15
import ornCommon.Controls 1.0

TreeListView {
    width: 800
    height: 600
    function expandAll() { expandRecursively(-1, -1); }
    function collapseAll() { collapseRecursively(-1); }
    function collapseTop() { collapse(0); }
    function expandTop() { expand(0); }
    function toIndex(index) { positionViewAtIndex(index); }
    function scrollPage() { tableView.contentY += tableView.height; }
    function rowCount() { return flatModel.rowCount(); }
}
)";

// Qt 6's TreeView with a delegate of the same parts: indentation, expander, text.
const char *const peerScene = R"(
import QtQuick

TreeView {
    id: view
    width: 800
    height: 600
    function expandAll() { expandRecursively(-1, -1); }
    function collapseAll() { collapseRecursively(-1); }
    function collapseTop() { collapse(0); }
    function expandTop() { expand(0); }
    function toIndex(index) {
        expandToIndex(index);
        forceLayout();
        positionViewAtRow(rowAtIndex(index), TableView.Contain);
    }
    function scrollPage() { contentY += height; }
    function rowCount() { return rows; }
    delegate: Item {
        id: cell
        implicitWidth: 800
        implicitHeight: 22
        required property TreeView treeView
        required property bool isTreeNode
        required property bool expanded
        required property int hasChildren
        required property int depth
        required property int row
        required property string display
        Text {
            x: cell.depth * 18
            width: 18
            visible: cell.hasChildren
            text: cell.expanded ? "▾" : "▸"
        }
        Text {
            x: (cell.depth + 1) * 18
            text: cell.display
        }
    }
}
)";

struct Tree
{
    BenchTreeModel model;
    Node *middleParent = nullptr; // a parent in the middle, for the leaf change
    Node *deepItem = nullptr; // an item far down, for positionViewAtIndex
    int items = 0;
};

// Balanced: ten children per item; deep: chains of `chain` items under the top level.
void build(Tree &tree, const std::string &shape, int items, int chain)
{
    BenchTreeModel &m = tree.model;
    m.beginBuild();
    m.clear();
    int made = 0;
    if (shape == "balanced") {
        std::vector<Node *> level{m.root()};
        while (made < items) {
            std::vector<Node *> next;
            for (Node *parent : level) {
                for (int i = 0; i < 10 && made < items; ++i) {
                    next.push_back(m.appendChild(parent, made++));
                }
            }
            level.swap(next);
        }
        tree.deepItem = level.empty() ? nullptr : level[level.size() / 2];
        tree.middleParent = tree.deepItem ? tree.deepItem->parent : m.root();
    } else {
        while (made < items) {
            Node *node = m.appendChild(m.root(), made++);
            Node *top = node;
            for (int d = 1; d < chain && made < items; ++d)
                node = m.appendChild(node, made++);
            if (!tree.deepItem && top->parent->children.size() * chain >= size_t(items) / 2) {
                Node *p = top;
                for (int d = 0; d < chain / 2 && !p->children.empty(); ++d)
                    p = p->children.front();
                tree.deepItem = p;
                tree.middleParent = p;
            }
        }
    }
    tree.items = made;
    m.endBuild();
}

// Waits until the window has rendered a frame after `step` ran; returns milliseconds.
double timedWithFrame(QQuickView &view, const std::function<void()> &step)
{
    int frames = 0;
    const auto connection
        = QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QElapsedTimer clock;
    clock.start();
    step();
    view.update();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (frames > 0 || clock.elapsed() > 600000)
            loop.quit();
    });
    poll.start(0);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return ms;
}

QVariant invoke(QObject *root, const char *function, const QVariant &argument = QVariant())
{
    QVariant result;
    if (argument.isValid())
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result));
    return result;
}

std::string figure(double ms)
{
    char text[32];
    if (ms < 0)
        std::snprintf(text, sizeof text, "—");
    else if (ms < 10)
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    else if (ms < 1000)
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.2f s", ms / 1000);
    return text;
}

// One depth-first sweep of the source through its API (rowCount and index of every item), the
// floor of expanding everything; returns the number of items.
long long sweep(const QAbstractItemModel &model)
{
    struct Frame
    {
        QModelIndex parent;
        int next;
        int count;
    };
    std::vector<Frame> stack{{QModelIndex(), 0, model.rowCount()}};
    long long items = 0;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.count) {
            stack.pop_back();
            continue;
        }
        const QModelIndex child = model.index(frame.next++, 0, frame.parent);
        ++items;
        const int rows = model.rowCount(child);
        if (rows > 0)
            stack.push_back({child, 0, rows});
    }
    return items;
}

// The median of a few sweeps, in milliseconds; -1 when a sweep miscounts.
double sweepMs(const Tree &tree)
{
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        const long long items = sweep(tree.model);
        ms.push_back(clock.nsecsElapsed() / 1e6);
        if (items != tree.items)
            return -1;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

const std::vector<std::string> steps
    = {"bind",        "expand all",  "collapse top",        "expand top",
       "insert leaf", "remove leaf", "positionViewAtIndex", "scroll a page"};

// Runs every step on one view; returns the figures by step, or an empty map on a wrong count.
std::map<std::string, double> run(const char *scene, Tree &tree, const QString &importDir,
                                  const QString &sceneFile, bool warmUp, bool *ok)
{
    std::map<std::string, double> ms;
    QFile file(sceneFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(scene) < 0) {
        *ok = false;
        return ms;
    }
    file.close();
    QQuickView view;
    view.engine()->addImportPath(importDir);
    view.setSource(QUrl::fromLocalFile(sceneFile));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        *ok = false;
        return ms;
    }
    view.show();
    QObject *root = view.rootObject();
    timedWithFrame(view, [] {});
    BenchTreeModel &model = tree.model;
    const auto count = [&] {
        return invoke(root, "rowCount").toInt();
    };

    if (warmUp) {
        root->setProperty("model", QVariant::fromValue<QObject *>(&model));
        timedWithFrame(view, [] {});
        ms["first expand all"] = timedWithFrame(view, [&] { invoke(root, "expandAll"); });
        *ok = *ok && count() == tree.items;
        root->setProperty("model", QVariant::fromValue<QObject *>(nullptr));
        timedWithFrame(view, [] {});
    }
    ms["bind"] = timedWithFrame(
        view, [&] { root->setProperty("model", QVariant::fromValue<QObject *>(&model)); });
    const int topLevel = model.rowCount();
    *ok = *ok && count() == topLevel;
    ms["expand all"] = timedWithFrame(view, [&] { invoke(root, "expandAll"); });
    *ok = *ok && count() == tree.items;
    ms["collapse top"] = timedWithFrame(view, [&] { invoke(root, "collapseTop"); });
    ms["expand top"] = timedWithFrame(view, [&] { invoke(root, "expandTop"); });
    *ok = *ok && count() == tree.items;
    const QModelIndex parent = model.indexOf(tree.middleParent);
    const int row = model.rowCount(parent) / 2;
    ms["insert leaf"] = timedWithFrame(view, [&] { model.insertRows(row, 1, parent); });
    *ok = *ok && count() == tree.items + 1;
    ms["remove leaf"] = timedWithFrame(view, [&] { model.removeRows(row, 1, parent); });
    *ok = *ok && count() == tree.items;
    invoke(root, "collapseAll");
    timedWithFrame(view, [] {});
    const QModelIndex deep = model.indexOf(tree.deepItem);
    ms["positionViewAtIndex"]
        = timedWithFrame(view, [&] { invoke(root, "toIndex", QVariant::fromValue(deep)); });
    ms["scroll a page"] = timedWithFrame(view, [&] { invoke(root, "scrollPage"); });
    root->setProperty("model", QVariant::fromValue<QObject *>(nullptr));
    return ms;
}

int parseSize(const QString &text)
{
    QString t = text.trimmed().toLower();
    int factor = 1;
    if (t.endsWith(QLatin1Char('k'))) {
        factor = 1000;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('m'))) {
        factor = 1000000;
        t.chop(1);
    }
    return t.toInt() * factor;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("TreeListView beside Qt 6's TreeView, figures including the next frame"));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Item counts."),
                                         QStringLiteral("list"), QStringLiteral("100k,1m"));
    const QCommandLineOption shapesOption(QStringLiteral("shapes"),
                                          QStringLiteral("balanced and/or deep."),
                                          QStringLiteral("list"), QStringLiteral("balanced,deep"));
    const QCommandLineOption chainOption(QStringLiteral("chain"),
                                         QStringLiteral("Length of the deep tree's chains."),
                                         QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption peerOption(QStringLiteral("peer-sizes"),
                                        QStringLiteral("Sizes at which Qt 6's TreeView runs too."),
                                        QStringLiteral("list"), QStringLiteral("100k"));
    const QCommandLineOption quickOption(QStringLiteral("quick"),
                                         QStringLiteral("A small run, as a smoke test."));
    parser.addOptions({sizesOption, shapesOption, chainOption, peerOption, quickOption});
    parser.process(app);

    const bool quick = parser.isSet(quickOption);
    QList<int> sizes;
    for (const QString &s : parser.value(sizesOption).split(QLatin1Char(',')))
        sizes += parseSize(s);
    QList<int> peerSizes;
    for (const QString &s : parser.value(peerOption).split(QLatin1Char(',')))
        peerSizes += parseSize(s);
    if (quick) {
        sizes = {2000};
        peerSizes = {2000};
    }
    const int chain = quick ? 100 : parser.value(chainOption).toInt();
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    const QString importDir = QStringLiteral(ORN_BENCH_QML_IMPORT_DIR);
    bool allOk = true;
    std::vector<std::string> expansions; // the lines of the second table

    std::printf("TreeListView%s, offscreen, software renderer; each figure includes the next "
                "frame\n\n",
                QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) ? " beside Qt 6's TreeView" : "");
    std::printf("| tree | items | view |");
    for (const std::string &step : steps)
        std::printf(" %s |", step.c_str());
    std::printf("\n|---|---:|---|");
    for (size_t i = 0; i < steps.size(); ++i)
        std::printf("---:|");
    std::printf("\n");
    for (const QString &shapeName : parser.value(shapesOption).split(QLatin1Char(','))) {
        const std::string shape = shapeName.trimmed().toStdString();
        for (const int size : sizes) {
            Tree tree;
            build(tree, shape, size, chain);
            bool ok = true;
            const double sweep = sweepMs(tree);
            const auto ours = run(controlScene, tree, importDir,
                                  scratch.filePath(QStringLiteral("control.qml")), true, &ok);
            if (!ok) {
                std::fprintf(stderr, "TreeListView showed a wrong number of rows (%s, %d)\n",
                             shape.c_str(), size);
                allOk = false;
            }
            std::printf("| %s | %d | TreeListView |", shape.c_str(), tree.items);
            for (const std::string &step : steps)
                std::printf(" %s |", figure(ours.count(step) ? ours.at(step) : -1).c_str());
            std::printf("\n");
            if (ours.count("expand all") && ours.count("first expand all") && sweep > 0) {
                char line[256];
                std::snprintf(line, sizeof line, "| %s | %d | %s | %s | %s | %.1f× |",
                              shape.c_str(), tree.items, figure(sweep).c_str(),
                              figure(ours.at("first expand all")).c_str(),
                              figure(ours.at("expand all")).c_str(), ours.at("expand all") / sweep);
                expansions.push_back(line);
            }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            if (peerSizes.contains(size)) {
                bool peerOk = true;
                const auto peer = run(peerScene, tree, importDir,
                                      scratch.filePath(QStringLiteral("peer.qml")), false, &peerOk);
                std::printf("| | | TreeView (Qt %s) |", qVersion());
                for (const std::string &step : steps)
                    std::printf(" %s |", figure(peer.count(step) ? peer.at(step) : -1).c_str());
                std::printf("\n| | | ratio |");
                for (const std::string &step : steps) {
                    if (peer.count(step) && ours.count(step) && ours.at(step) > 0)
                        std::printf(" %.1f× |", peer.at(step) / ours.at(step));
                    else
                        std::printf(" — |");
                }
                std::printf("\n");
                if (!peerOk)
                    std::printf("(TreeView's row count differed)\n");
            }
#endif
            std::fflush(stdout);
        }
    }
    std::printf(
        "\nTreeListView's expand all beside a sweep of the source (target: within 2x); "
        "the first expansion in the process gets its memory fresh from the kernel\n\n"
        "| tree | items | source sweep | first expand all | expand all | expand all / sweep "
        "|\n|---|---:|---:|---:|---:|---:|\n");
    for (const std::string &line : expansions)
        std::printf("%s\n", line.c_str());
    return allOk ? 0 : 1;
}
