/*
 * Speed and memory of FlatProxyModel, side by side with KDE's KDescendantsProxyModel (when the
 * build found KF5ItemModels), with a depth-first sweep of the source model itself, and for reads
 * with MinimalFlatProxy, the least a proxy can do per row.
 *
 *   bench_flatproxymodel [--quick] [--sizes 10000,100000] [--shapes wide,balanced,deep]
 *                        [--chain 1000] [--peer-budget 10] [--no-peer]
 *
 * Exits with 1 when FlatProxyModel gives a wrong row count or wrong rows, so the quick run
 * doubles as a smoke test.
 */

#include "benchtreemodel.h"
#include "minimalflatproxy.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QStringList>

#ifdef ORN_BENCH_HAVE_KDESCENDANTS
#    include <KDescendantsProxyModel>
#    include <kitemmodels_version.h>
#endif

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#    include <malloc.h>
// mallinfo2() has been in glibc since 2.33, and its counts are size_t, where the fields of the
// older mallinfo() are int and wrap on a large heap. Where it is missing, heapInUse() returns -1
// and the memory columns print "n/a".
#    define ORN_BENCH_HAVE_MALLINFO2 1
#endif

#ifdef Q_OS_UNIX
#    include <poll.h>
#    include <signal.h>
#    include <sys/wait.h>
#    include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef ORN_BENCH_BUILD_TYPE
// The build may define the name of its build type. This fallback is used for the context line of
// the report and changes no measurement.
#    define ORN_BENCH_BUILD_TYPE "unknown"
#endif

using Node = BenchTreeModel::Node;
using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping reads whose results are otherwise unused.
volatile long long g_sink = 0;

namespace {

// --- Options and context ------------------------------------------------------------------------

enum class Shape { Wide, Balanced, Deep };

// The same three words are what parseShapes() accepts on the command line, so a new shape has to
// be added in both places. The switch has no default, which lets a compiler warn about an
// enumerator without a case; the "?" after it satisfies the return type.
const char *shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Wide:
        return "wide";
    case Shape::Balanced:
        return "balanced";
    case Shape::Deep:
        return "deep";
    }
    return "?";
}

// The defaults are those of the full run. main() first overwrites several of them for --quick and
// then applies the explicit options, so --quick --sizes 10k measures 10,000 items with the short
// limits of the quick run.
struct Options
{
    // Ascending order matters: the peer's cost at one size is predicted from the smaller sizes of
    // the same shape measured before it. parseSizes() sorts what the user gives, and these
    // defaults have to stay sorted too.
    std::vector<int> sizes{10000, 100000, 1000000};
    std::vector<Shape> shapes{Shape::Wide, Shape::Balanced, Shape::Deep};
    int chain = 1000;
    double peerBudget = 10.0; // seconds one bind of the peer may take
    bool peer = true;
    bool quick = false;
    // Per figure: at most this many repetitions, stopping early after this much time.
    int maxReps = 9;
    // median() and perCall() look at this limit after a run or a batch has finished, so one figure
    // can overshoot it by the length of a single run. A bind that takes 4 s is still timed once in
    // full.
    double phaseSeconds = 0.5;
    // Caps the insert and remove pairs of one phase. Moves use a tenth of it, so the default of
    // 2000 allows at most 200 moves, which is 100 rounds there and back.
    int maxChanges = 2000;
    // Upper limit on the random rows drawn per tree for the mapping figures; a tree with fewer
    // items draws as many rows as it has items.
    int samples = 10000;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double nsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Bytes the heap has handed out, including chunks that live in their own mappings, plus the
// memory mapped outside the heap (FlatProxyModel maps its large chunks itself). Only differences
// between two calls mean anything: the mappings of the program itself are counted too.
long long heapInUse()
{
#ifdef ORN_BENCH_HAVE_MALLINFO2
    // uordblks counts the bytes in use inside the arenas and hblkhd the bytes of chunks that
    // malloc mapped on their own. Both are needed, since a large vector is usually served from a
    // mapping and would be missing from uordblks.
    const struct mallinfo2 info = mallinfo2();
    long long inUse = (long long)(info.uordblks + info.hblkhd);
#    ifdef Q_OS_LINUX
    // The address space less what the heap holds from the system (its arenas and its own
    // mappings) is what was mapped without it.
    long long pages = 0;
    // The first number in statm is the size of the whole address space in pages. If the file
    // cannot be opened or parsed, pages stays 0 and the result falls back to the heap alone.
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // Example with 4096-byte pages: 1000 pages are 4,096,000 bytes. With an arena of 1,000,000 and
    // hblkhd of 500,000, 2,596,000 bytes are mapped outside the heap. If 800,000 bytes of the
    // arena are in use, the result is 800,000 + 500,000 + 2,596,000 = 3,896,000.
    if (pages > 0)
        inUse += pages * (long long)sysconf(_SC_PAGESIZE) - (long long)(info.arena + info.hblkhd);
#    endif
    return inUse;
#else
    // Callers test the first reading with >= 0 before they subtract, so on such a platform the
    // byte figures keep their "not measured" value of -1.
    return -1;
#endif
}

// --- Formatting ---------------------------------------------------------------------------------

std::string withSeparators(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    // A comma goes before a digit when the number of digits from it to the end is a multiple of
    // three. For "1234567" that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567".
    // The test i > 0 keeps "123456" from starting with a comma.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

// Picks the decimals by size so that about three digits show: 123.4 gives "123", 12.34 gives
// "12.3" and 1.234 gives "1.23". Rounding happens after the choice, so 9.996 comes out as "10.00".
std::string threeDigits(double value)
{
    char buffer[32];
    if (value >= 100)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else if (value >= 10)
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// A negative time is the mark for "not measured" in Figures and Expansion and prints as "-". Other
// values move up a unit at each factor of 1000, so 1234 ns prints as "1.23 us" and 2.5e9 ns as
// "2.50 s".
std::string duration(double ns)
{
    if (ns < 0)
        return "-";
    if (ns < 1e3)
        return threeDigits(ns) + " ns";
    if (ns < 1e6)
        return threeDigits(ns / 1e3) + " us";
    if (ns < 1e9)
        return threeDigits(ns / 1e6) + " ms";
    return threeDigits(ns / 1e9) + " s";
}

std::string ratio(double value)
{
    // Comparisons with NaN are false, so the negated form catches NaN (0/0) together with negative
    // values. The test for infinity covers a division by a figure of zero.
    if (!(value >= 0) || std::isinf(value))
        return "-";
    return threeDigits(value) + "x";
}

std::string bytes(double value)
{
    // The bound is -0.5 rather than 0 because the value comes from the difference of two heap
    // readings and may fall slightly below zero. The mark for "not measured", -1, is still caught.
    if (value < -0.5)
        return "n/a";
    return threeDigits(value) + " B";
}

// Gathers the cells as finished text and prints them once all rows are known, since the width of a
// column depends on its longest cell. Widths count bytes, so cells have to stay plain ASCII ("us",
// not the Greek letter) for the columns to line up. Each table needs at least one column.
class Table
{
public:
    explicit Table(std::vector<std::string> header) : m_header(std::move(header)) { }
    void add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    void print() const
    {
        std::vector<size_t> widths(m_header.size(), 0);
        // The header decides how many columns there are. Cells beyond it are ignored here and in
        // line(), and a row that is too short is filled up with empty cells.
        auto measure = [&](const std::vector<std::string> &row) {
            for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
                widths[i] = std::max(widths[i], row[i].size());
        };
        measure(m_header);
        for (const auto &row : m_rows)
            measure(row);
        auto line = [&](const std::vector<std::string> &row) {
            std::string out = " ";
            for (size_t i = 0; i < widths.size(); ++i) {
                const std::string cell = i < row.size() ? row[i] : std::string();
                // The subtraction is unsigned and cannot wrap, because measure() has seen the
                // header and each row before any of them is printed. A line printed without being
                // measured first could ask for a huge padding.
                const std::string pad(widths[i] - cell.size(), ' ');
                // The first column (the shape) reads left-aligned, figures right-aligned.
                out += i == 0 ? cell + pad : pad + cell;
                out += i + 1 < widths.size() ? "   " : "";
            }
            std::printf("%s\n", out.c_str());
        };
        line(m_header);
        // The rule is as long as the columns with their gaps. For widths 5 and 8 the total is 1 +
        // 8 + 11 = 20, and 20 - 4 = 16 dashes match 5 + 3 + 8. The leading space comes from the
        // format string.
        size_t total = 1;
        for (size_t width : widths)
            total += width + 3;
        std::printf(" %s\n", std::string(total - 4, '-').c_str());
        for (const auto &row : m_rows)
            line(row);
        std::printf("\n");
    }

private:
    std::vector<std::string> m_header;
    std::vector<std::vector<std::string>> m_rows;
};

// --- Trees --------------------------------------------------------------------------------------

struct Tree
{
    Shape shape = Shape::Wide;
    BenchTreeModel model;
    // In flat (depth-first pre-order) order; nodes[i]->value == i.
    std::vector<Node *> nodes;
    // Filled by numberTree(). Since the order is pre-order, the subtree of row r covers the flat
    // rows r up to, but not including, r + subtreeSize[r].
    std::vector<int> subtreeSize; // rows of each node's subtree, the node included
    int maxDepth = 0;
    int maxSiblings = 0;
    // Set by makeTree(); stays -1 where the heap cannot be measured.
    double sourceBytesPerItem = -1;

    // A new leaf goes right after the subtree of the item in the middle of the flat list.
    Node *insertParent = nullptr;
    int insertRow = 0;
    int insertFlatRow = 0;
    int insertDepth = 0; // of the new leaf

    // A subtree of a few hundred rows moves to the first child position of another parent.
    Node *moveNode = nullptr;
    Node *moveFromParent = nullptr;
    int moveFromRow = 0;
    Node *moveToParent = nullptr;
    int moveRows = 0;
    // Counted after the move, when the rows of the subtree have already left their old place.
    int movedFlatRow = 0; // where moveNode lands

    int items() const { return int(nodes.size()); }
};

// Appends exactly `items` nodes below the root, all with value 0; numberTree() gives them their
// values afterwards. The caller has to hold the model between beginBuild() and endBuild()
// meanwhile.
void buildShape(Tree &tree, int items, int chain)
{
    BenchTreeModel &model = tree.model;
    Node *root = model.root();
    switch (tree.shape) {
    case Shape::Wide: {
        // All items top level, but for one subtree (a third down) that the move figure uses.
        const int nested = std::min(300, items / 10);
        const int topLevel = items - nested;
        for (int row = 0; row < topLevel; ++row) {
            Node *node = model.appendChild(root, 0);
            // With 1000 items, nested is 100 and topLevel 900, so the item in row 300 gets the 100
            // children. From 3000 items on the subtree has its full 300 children; below 10 items
            // nested is 0 and the tree is flat.
            if (row == topLevel / 3) {
                for (int i = 0; i < nested; ++i)
                    model.appendChild(node, 0);
            }
        }
        break;
    }
    case Shape::Balanced: {
        // Breadth first, ten children per node, so every level is full but the last.
        std::vector<Node *> order{root};
        int made = 0;
        // `order` serves as the queue of the breadth-first walk: next is the parent being filled,
        // and the new children are queued behind it. With 25 items the root gets 10 children, its
        // first child 10 and its second child the last 5.
        for (size_t next = 0; made < items; ++next) {
            for (int i = 0; i < 10 && made < items; ++i, ++made)
                order.push_back(model.appendChild(order[next], 0));
        }
        break;
    }
    case Shape::Deep: {
        // The number of chains is rounded down and all items are shared out among them, so chains
        // can be longer than `chain`: 2501 items with chain 1000 make two chains, of 1251 and
        // 1250. With fewer items than `chain` there is a single chain holding them all.
        const int chains = std::max(1, items / std::max(1, chain));
        for (int c = 0; c < chains; ++c) {
            const int length = items / chains + (c < items % chains ? 1 : 0);
            Node *parent = root;
            for (int d = 0; d < length; ++d)
                parent = model.appendChild(parent, 0);
        }
        break;
    }
    }
}

// Numbers the nodes in flat order and records sizes and depths, iteratively.
void numberTree(Tree &tree)
{
    // The walk keeps its own stack because a chain can be as deep as the tree has items, and one
    // function call per level could exhaust the call stack. `next` is the child to visit next; a
    // flatRow of -1 marks the root, which has no row of its own.
    struct Frame
    {
        Node *node;
        size_t next;
        int flatRow;
    };
    tree.nodes.clear();
    tree.subtreeSize.clear();
    std::vector<Frame> stack{{tree.model.root(), 0, -1}};
    tree.maxSiblings = int(tree.model.root()->children.size());
    while (!stack.empty()) {
        // This reference is dead once something is pushed on the stack, which may move the frames.
        // That is why frame.next is advanced before the push and the frame is not touched after
        // it.
        Frame &frame = stack.back();
        // When a node has no children left, everything numbered since its own row belongs to its
        // subtree. A node in row 4 whose two children took rows 5 and 6 is popped with 7 nodes
        // listed, so its size is 7 - 4 = 3.
        if (frame.next == frame.node->children.size()) {
            if (frame.flatRow >= 0)
                tree.subtreeSize[size_t(frame.flatRow)] = int(tree.nodes.size()) - frame.flatRow;
            stack.pop_back();
            continue;
        }
        Node *child = frame.node->children[frame.next++];
        const int flatRow = int(tree.nodes.size());
        // The value doubles as the expected answer for the checks: a flat model must show the
        // value r in row r, and a sweep over all n values must add up to n * (n - 1) / 2.
        child->value = flatRow;
        tree.nodes.push_back(child);
        tree.subtreeSize.push_back(1);
        tree.maxSiblings = std::max(tree.maxSiblings, int(child->children.size()));
        stack.push_back({child, 0, flatRow});
        // The stack includes the frame of the root, so its size less one is the depth of the
        // child, with top-level items at depth 1.
        tree.maxDepth = std::max(tree.maxDepth, int(stack.size()) - 1);
    }
}

// Fixes once per tree which leaf is inserted and which subtree moves, so that the source and each
// proxy are timed on the same changes. It reads nodes and subtreeSize and therefore has to follow
// numberTree(). The tree must not be empty.
void chooseChanges(Tree &tree, int chain)
{
    const int n = tree.items();
    BenchTreeModel &model = tree.model;

    const int middle = n / 2;
    // In the deep shape the middle row starts a chain; go halfway down that chain instead, so
    // the change has ancestors to update.
    const int insertAt
        = tree.shape == Shape::Deep ? std::min(n - 1, middle + std::min(chain, n) / 2) : middle;
    Node *anchor = tree.nodes[size_t(insertAt)];
    // The leaf becomes the next sibling of the anchor. In the deep shape with 10,000 items and
    // chains of 1000, the anchor is row 5500, halfway down the chain that starts at row 5000. Its
    // subtree has 500 rows, so the leaf appears in flat row 6000, at depth 501.
    tree.insertParent = anchor->parent;
    tree.insertRow = model.rowOf(anchor) + 1;
    tree.insertFlatRow = insertAt + tree.subtreeSize[size_t(insertAt)];
    tree.insertDepth = 0;
    for (const Node *up = anchor; up != model.root(); up = up->parent)
        ++tree.insertDepth;

    // The subtree whose size is closest to 300 rows, the nearest to the middle among equals.
    int best = -1;
    double bestScore = 0;
    for (int row = 0; row < n; ++row) {
        const int size = tree.subtreeSize[size_t(row)];
        // A size of 1 is a leaf and not a subtree. Excluding anything above half the tree leaves
        // plenty of rows outside the subtree to serve as the new parent.
        if (size < 2 || size > n / 2)
            continue;
        // The logarithm compares by ratio, so 150 and 600 rows are equally far from 300. The
        // distance from the middle acts as a tie-break: among a million rows it adds at most
        // 0.0005, while 301 rows instead of 300 already costs 0.0033.
        const double score = std::abs(std::log(size / 300.0)) + std::abs(row - middle) * 1e-9;
        if (best < 0 || score < bestScore) {
            best = row;
            bestScore = score;
        }
    }
    // Small or flat trees may have no suitable subtree. moveNode then stays null, and
    // measureChanges() leaves out the moves.
    if (best < 0)
        return;
    const int size = tree.subtreeSize[size_t(best)];
    tree.moveNode = tree.nodes[size_t(best)];
    tree.moveFromParent = tree.moveNode->parent;
    tree.moveFromRow = model.rowOf(tree.moveNode);
    tree.moveRows = size;

    // Another parent far away from it, outside the moved subtree.
    int target = best < middle ? 3 * n / 4 : n / 4;
    // Steps forward from the first guess, wrapping at the end, until the row is a legal target. A
    // row inside the subtree would make the subtree its own ancestor, and the current parent would
    // not give a change of parent.
    for (int tries = 0; tries < n; ++tries, target = (target + 1) % n) {
        const bool inside = target >= best && target < best + size;
        if (!inside && tree.nodes[size_t(target)] != tree.moveFromParent)
            break;
    }
    tree.moveToParent = tree.nodes[size_t(target)];
    // A first child sits one row below its parent. If the parent lies after the subtree, removing
    // the subtree first shifts it up: with best = 100, size = 300 and target = 750, the parent
    // moves to row 450 and the subtree lands in row 451.
    tree.movedFlatRow = target < best ? target + 1 : target - size + 1;
}

// The item the new leaf goes after (or the first child there), at the leaf's depth.
QModelIndex leafPlace(const Tree &tree)
{
    return tree.model.index(std::max(tree.insertRow - 1, 0), 0,
                            tree.model.indexOf(tree.insertParent));
}

std::unique_ptr<Tree> makeTree(Shape shape, int items, int chain)
{
    auto tree = std::make_unique<Tree>();
    tree->shape = shape;
    // The heap is read around the build alone. numberTree() allocates vectors of one entry per
    // item, which would otherwise be charged to the source model's bytes per item.
    const long long before = heapInUse();
    tree->model.beginBuild();
    buildShape(*tree, items, chain);
    tree->model.endBuild();
    if (before >= 0)
        tree->sourceBytesPerItem = double(heapInUse() - before) / items;
    // Numbering comes first because the choice of the changes works on flat rows and subtree
    // sizes. Both run after endBuild(), on the finished tree.
    numberTree(*tree);
    chooseChanges(*tree, chain);
    return tree;
}

// --- The source on its own ----------------------------------------------------------------------

// One depth-first sweep through the model's API: rowCount and index for every item, and data
// when asked. Returns the number of items (or the sum of the values read).
long long sweep(const QAbstractItemModel &model, bool readData)
{
    // The frames play the part of recursive calls, which a deep chain could take past the end of
    // the call stack. `count` keeps the answer of rowCount() so that each parent is asked once per
    // sweep.
    struct Frame
    {
        QModelIndex parent;
        int next;
        int count;
    };
    std::vector<Frame> stack;
    stack.push_back({QModelIndex(), 0, model.rowCount()});
    long long result = 0;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.count) {
            stack.pop_back();
            continue;
        }
        // The row is advanced while the frame is still in place; the push below can move the
        // stack's storage and leave `frame` dangling.
        const QModelIndex child = model.index(frame.next++, 0, frame.parent);
        result += readData ? model.data(child).toInt() : 1;
        const int rows = model.rowCount(child);
        if (rows > 0)
            stack.push_back({child, 0, rows});
    }
    return result;
}

// Reads every row of a flat model, index() and data() of column 0, as a view scrolling through
// it does; returns the rows that do not show their own flat row. Out of line, so that every
// model is read through the same virtual calls.
Q_NEVER_INLINE long long readEveryRow(const QAbstractItemModel &model)
{
    long long wrong = 0;
    const int rows = model.rowCount();
    // The comparison is evaluated before the addition, so each row adds 0 or 1. The check also
    // uses the value that was read, which keeps the read from being optimised away.
    for (int row = 0; row < rows; ++row)
        wrong += model.index(row, 0).data().toInt() != row;
    return wrong;
}

// --- Measuring ----------------------------------------------------------------------------------

// Median of repeated runs of `run`, which returns the nanoseconds of its timed part.
double median(const std::function<double()> &run, int maxReps, double maxSeconds)
{
    // The loop runs at least once, however small the limits. The budget counts what `run` reports,
    // not its untimed preparation. With an even number of samples the upper of the two middle ones
    // is taken, so two runs in the quick mode report the slower one.
    std::vector<double> samples;
    double total = 0;
    do {
        samples.push_back(run());
        total += samples.back();
    } while (int(samples.size()) < maxReps && total < maxSeconds * 1e9);
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Average nanoseconds of call(i) over i = 0, 1, ..., up to count calls or the time budget.
double perCall(const std::function<void(int)> &call, int count, double maxSeconds)
{
    // `count` must be at least 1, since the result is divided by the number of calls made. The
    // loop's own overhead and the call through std::function are part of the average.
    const Clock::time_point start = Clock::now();
    int done = 0;
    while (done < count) {
        // The clock is read once per 16 calls, so that reading it does not dominate calls that
        // take a few nanoseconds. The price is that the budget can be passed by up to one batch.
        const int batch = std::min(count - done, 16);
        for (int i = 0; i < batch; ++i)
            call(done + i);
        done += batch;
        if (nsSince(start) > maxSeconds * 1e9)
            break;
    }
    return nsSince(start) / done;
}

enum class Kind { Flat, Peer };

const char *kindName(Kind kind)
{
    return kind == Kind::Flat ? "FlatProxyModel" : "KDescendantsProxyModel";
}

// Kind::Peer may be requested only in a build with KF5ItemModels. measure() keeps to that because
// its branch for the peer is compiled under the same macro; the assertion covers other callers.
std::unique_ptr<QAbstractProxyModel> makeProxy(Kind kind)
{
#ifdef ORN_BENCH_HAVE_KDESCENDANTS
    if (kind == Kind::Peer)
        return std::make_unique<KDescendantsProxyModel>();
#endif
    Q_ASSERT(kind == Kind::Flat);
    return std::make_unique<ORN::Common::ItemModels::FlatProxyModel>();
}

// Figures of one model (a proxy or the source itself) on one tree; negative means not measured.
struct Figures
{
    std::string skipped; // why not measured, if so
    double bind = -1; // bind + rowCount (the source: a sweep of rowCount + index)
    double read = -1; // every row's index + data
    double readDepth = -1; // FlatProxyModel only: every row's index + DepthRole
    double fromSource = -1; // per call (the source: a walk up parent())
    double toSource = -1; // per call (the source: a descent through index() from the root)
    double leafWalk = -1; // the source only: a walk up parent() from the new leaf's place
    // FlatProxyModel only, for table 2b: every row read through it, through MinimalFlatProxy and
    // by the source's sweep, the three taken in turn in each round
    double turnRead = -1;
    double turnFloor = -1;
    double turnSweep = -1;
    double fromLeaf = -1; // per mapFromSource of the item the new leaf goes after
    double insert = -1; // per leaf insert, listener included
    double remove = -1;
    double move = -1; // per subtree move
    // The proxy's own share of each change (its slots and what its listeners do).
    double insertOwn = -1;
    double removeOwn = -1;
    double moveOwn = -1;
    std::string moveSignals;
    double bindBytes = -1; // per item
    // Per item, after every read and mapping and before the changes, so structures that a proxy
    // builds on first use are included.
    double usedBytes = -1;
    int failures = 0;
};

// A proxy with everything collapsed by default: bind, expand all, and toggles with all expanded.
struct Expansion
{
    std::string skipped; // why not measured, if so
    int topLevel = 0;
    double bindCollapsed = -1; // bind + rowCount
    double expandAll = -1;
    int topRows = 0, midRows = 0; // rows below the items toggled
    double collapseTop = -1, expandTop = -1; // a top-level item with everything below expanded
    double collapseMid = -1, expandMid = -1; // an item half-way down
    int expandAllReps = 0; // repetitions behind the expand-all figure
    // FlatProxyModel only: a source reset with everything expanded, the states found again by
    // key, and a root change that leaves every state outside the list (one top-level item)
    double resetKept = -1;
    double rootChange = -1;
    int expandedItems = 0;
    int toggleReps = 0; // the fewest repetitions behind a toggle figure
    int failures = 0;
};

// The shape of the tree is copied in here because the tree itself is destroyed when measure()
// returns, long before the report is printed. measure() fills it by position, so the order of the
// members matters.
struct Run
{
    Shape shape;
    int items;
    int maxDepth;
    int maxSiblings;
    int moveRows;
    int insertDepth;
    Figures flat, peer, source;
    Expansion expansion, peerExpansion;
};

// Counts a model's structural notifications (the "done" half of each pair).
class SignalCounter
{
public:
    explicit SignalCounter(QAbstractItemModel *model)
    {
        // Makes one slot per counter; each slot holds a reference to its member. The slots capture
        // this object, so it has to stay where it was constructed. m_context is the receiver of
        // the connections, and its destruction ends them together with the counter.
        auto count = [this](int &field) {
            return [this, &field]() {
                ++field;
            };
        };
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &m_context, count(m_moves));
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_context, count(m_layouts));
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context, count(m_inserts));
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context, count(m_removes));
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, count(m_resets));
    }
    void clear() { m_moves = m_layouts = m_inserts = m_removes = m_resets = 0; }
    // The wording is part of a check: printReport() compares the text with "1 move" to decide
    // whether the target was met. A move announced as a removal and an insert would read "1
    // insert, 1 removal".
    std::string summary() const
    {
        std::string out;
        auto add = [&out](int value, const char *name) {
            if (value > 0)
                out += (out.empty() ? "" : ", ") + std::to_string(value) + " " + name;
        };
        add(m_moves, m_moves == 1 ? "move" : "moves");
        add(m_layouts, m_layouts == 1 ? "layout" : "layouts");
        add(m_inserts, m_inserts == 1 ? "insert" : "inserts");
        add(m_removes, m_removes == 1 ? "removal" : "removals");
        add(m_resets, m_resets == 1 ? "reset" : "resets");
        return out.empty() ? "none" : out;
    }

private:
    QObject m_context;
    int m_moves = 0, m_layouts = 0, m_inserts = 0, m_removes = 0, m_resets = 0;
};

// Time spent in the slots that a source's row signals reach between two probes: one connected
// before the proxy binds (Qt calls it first) and one after (called last). That is the proxy's
// own share of a change, without the source's own work between its begin and end signals.
class SlotTimer
{
public:
    void connectFirst(QAbstractItemModel *model) { connectProbes(model, m_first, true); }
    void connectLast(QAbstractItemModel *model) { connectProbes(model, m_last, false); }
    // Hands over the time gathered since the last call and starts again from zero, so that each
    // change can be booked separately.
    double take()
    {
        const double total = m_total;
        m_total = 0;
        return total;
    }

private:
    template<typename Signal>
    void probe(QAbstractItemModel *model, Signal signal, QObject &context, bool start)
    {
        // Qt calls directly connected slots in the order of their connection. The first probe
        // stores the time, the slots connected in between run, and the last probe adds the
        // difference. A single m_start is enough as long as one row signal finishes before the
        // next is sent.
        if (start)
            QObject::connect(model, signal, &context, [this]() { m_start = Clock::now(); });
        else
            QObject::connect(model, signal, &context, [this]() { m_total += nsSince(m_start); });
    }
    // Both halves of each pair are probed, because a proxy may work in the "about to" slot as well
    // as in the "done" slot. The source's own work lies between the two signals and falls in
    // neither interval.
    void connectProbes(QAbstractItemModel *model, QObject &context, bool start)
    {
        using M = QAbstractItemModel;
        probe(model, &M::rowsAboutToBeInserted, context, start);
        probe(model, &M::rowsInserted, context, start);
        probe(model, &M::rowsAboutToBeRemoved, context, start);
        probe(model, &M::rowsRemoved, context, start);
        probe(model, &M::rowsAboutToBeMoved, context, start);
        probe(model, &M::rowsMoved, context, start);
    }

    QObject m_first;
    QObject m_last;
    Clock::time_point m_start;
    double m_total = 0;
};

// Keeps what outlives a single tree, namely the history of the peer's times per shape, and the
// samples of the tree being measured. The options are held by reference and have to outlive the
// object.
class Bench
{
public:
    explicit Bench(const Options &options) : m_options(options) { }

    // Measures one tree completely and drops it. Within a shape, calls should come with growing
    // sizes, since the histories predict from smaller ones. Each stage hands the tree on as it
    // found it: inserted leaves are removed and the moved subtree goes back, so the sampled rows
    // stay right.
    Run measure(Shape shape, int items)
    {
        std::unique_ptr<Tree> tree = makeTree(shape, items, m_options.chain);
        Run run{shape,          items,
                tree->maxDepth, tree->maxSiblings,
                tree->moveRows, tree->insertDepth,
                Figures(),      Figures(),
                Figures(),      Expansion(),
                Expansion()};
        prepareSamples(*tree);
        note("%s %s: source", shapeName(shape), withSeparators(items).c_str());
        // The source comes first, while no proxy is connected to the model. Its change figures
        // would otherwise include the work of a proxy's slots.
        measureSource(*tree, run.source);
        note("%s %s: %s", shapeName(shape), withSeparators(items).c_str(), kindName(Kind::Flat));
        measureProxy(*tree, Kind::Flat, run.flat);
        if (shape != Shape::Wide) {
            note("%s %s: expansion, %s", shapeName(shape), withSeparators(items).c_str(),
                 kindName(Kind::Flat));
            measureExpansion(*tree, Kind::Flat, run.expansion);
        }
#ifdef ORN_BENCH_HAVE_KDESCENDANTS
        if (!m_options.peer) {
            // printReport() compares against this exact text to leave the peer's rows out of the
            // expansion table.
            run.peer.skipped = "--no-peer";
            run.peerExpansion.skipped = "--no-peer";
        } else {
            // An empty reason means "measure it". measurePeer() may fill in a reason afterwards,
            // when the run was stopped or its result could not be read, which is why the string is
            // tested again below.
            run.peer.skipped = peerSkipReason(shape, items);
            if (run.peer.skipped.empty()) {
                note("%s %s: %s", shapeName(shape), withSeparators(items).c_str(),
                     kindName(Kind::Peer));
                measurePeer(*tree, run.peer);
                if (run.peer.skipped.empty())
                    m_peerHistory[shape].binds[items] = run.peer.bind;
                else if (m_peerHistory[shape].overBudget == 0) {
                    // Kept for the first size that failed. With sizes in ascending order this is
                    // the smallest one, and peerSkipReason() refuses this size and larger ones
                    // from then on without trying.
                    m_peerHistory[shape].overBudget = items;
                    m_peerHistory[shape].overWhat = run.peer.skipped;
                }
            }
            if (shape != Shape::Wide) {
                // Expanding everything ends with the map its bind makes: where that bind ran
                // over the budget, so would the expansion.
                run.peerExpansion.skipped = peerExpansionSkipReason(shape, items);
                if (run.peerExpansion.skipped.empty() && !run.peer.skipped.empty())
                    run.peerExpansion.skipped = "not run: its bind of the whole tree, which makes "
                                                "the map that expanding all ends with, was "
                                                "skipped ("
                                                + run.peer.skipped + ")";
                if (run.peerExpansion.skipped.empty()) {
                    note("%s %s: expansion, %s", shapeName(shape), withSeparators(items).c_str(),
                         kindName(Kind::Peer));
                    measurePeerExpansion(*tree, run.peerExpansion);
                    PeerExpansionHistory &history = m_peerExpansionHistory[shape];
                    if (run.peerExpansion.skipped.empty()) {
                        history.expandAll[items] = run.peerExpansion.expandAll;
                    } else if (history.overBudget == 0) {
                        history.overBudget = items;
                        history.overWhat = run.peerExpansion.skipped;
                    }
                }
            }
        }
#else
        // Another text that printReport() looks for: these entries appear neither in the expansion
        // table nor in the list of skipped sizes.
        run.peer.skipped = "not available";
        run.peerExpansion.skipped = "not available";
#endif
        return run;
    }

private:
    // Progress goes to stderr, so that redirecting stdout captures the report alone.
    template<typename... Args>
    void note(const char *format, Args... args)
    {
        std::fprintf(stderr, "  measuring ");
        std::fprintf(stderr, format, args...);
        std::fprintf(stderr, "\n");
    }

    void fail(Figures &figures, const std::string &what)
    {
        // All failures count towards the result, but only the first five per set of figures are
        // printed; a proxy that is wrong in each repetition would otherwise flood the output.
        if (figures.failures++ < 5)
            std::fprintf(stderr, "  CHECK FAILED: %s\n", what.c_str());
    }

    void prepareSamples(const Tree &tree)
    {
        // The fixed seed gives the same rows for the same tree size on each run with the same
        // standard library, which keeps runs comparable. Rows are drawn independently, so one can
        // occur twice.
        std::mt19937 random(20261222u);
        std::uniform_int_distribution<int> pick(0, tree.items() - 1);
        const int count = std::min(m_options.samples, tree.items());
        m_sampleRows.resize(size_t(count));
        m_sampleSources.resize(size_t(count));
        // Sized here but filled in measureProxy(), because a proxy index belongs to one proxy.
        // Entry i of the three vectors refers to the same item.
        m_sampleProxies.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            const int row = pick(random);
            m_sampleRows[size_t(i)] = row;
            m_sampleSources[size_t(i)] = tree.model.indexOf(tree.nodes[size_t(row)]);
        }
    }

    // What a figure measured at smaller sizes predicts for `items`, from the last two sizes
    // (the cost ~ n^exponent, the exponent clamped to 1..3), or from the last one with
    // `oneSizeExponent`. False when no smaller size was measured.
    struct Prediction
    {
        int items = 0; // the size it comes from
        double ns = 0; // measured there
        double exponent = 1;
        double predicted = 0;
    };
    static bool predict(const std::map<int, double> &history, int items, double oneSizeExponent,
                        Prediction *prediction)
    {
        // lower_bound() finds the first size not below `items`, so the entry before it is the
        // largest smaller size. If there is none, nothing can be predicted and the caller goes on
        // to measure.
        const auto larger = history.lower_bound(items);
        if (larger == history.begin())
            return false;
        const auto last = std::prev(larger);
        double exponent = oneSizeExponent;
        if (last != history.begin()) {
            const auto before = std::prev(last);
            // The slope between two points on a log-log scale. With 0.1 s at 10,000 items and 5 s
            // at 100,000, it is log 50 / log 10 = 1.7, which predicts about 250 s at a million.
            // The lower clamp of 1 keeps noise from predicting that a larger tree is cheaper.
            exponent = std::log(last->second / before->second)
                       / std::log(double(last->first) / before->first);
            exponent = std::min(3.0, std::max(1.0, exponent));
        }
        *prediction = {last->first, last->second, exponent,
                       last->second * std::pow(double(items) / last->first, exponent)};
        return true;
    }

    // Skips sizes whose peer bind is predicted far over the budget, from the sizes of the same
    // shape measured before (the peer's cost grows up to quadratically with the size).
    std::string peerSkipReason(Shape shape, int items)
    {
        const PeerHistory &history = m_peerHistory[shape];
        if (history.overBudget > 0 && items >= history.overBudget)
            return "at " + withSeparators(history.overBudget) + " items: " + history.overWhat;
        Prediction p;
        // A single earlier size is extrapolated linearly, which leans towards trying. At the
        // default budget of 10 s, 2 s at 10,000 items predicts 20 s at 100,000; that is below the
        // threshold of 30 s, so the size is tried and the time limit in measurePeer() decides.
        if (!predict(history.binds, items, 1, &p) || p.predicted <= 3 * m_options.peerBudget * 1e9)
            return {};
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "bind took %s at %s items, which predicts %s here (cost ~ n^%.1f), over "
                      "the %s budget",
                      duration(p.ns).c_str(), withSeparators(p.items).c_str(),
                      duration(p.predicted).c_str(), p.exponent,
                      duration(m_options.peerBudget * 1e9).c_str());
        return reason;
    }

    // The peer's expansion figures at a size where its expand all is predicted far over the
    // budget are not measured: each of its expansions and collapses rebuilds its whole map, so
    // expanding all costs up to the square of the size, and so does each toggle.
    std::string peerExpansionSkipReason(Shape shape, int items)
    {
        const PeerExpansionHistory &expansion = m_peerExpansionHistory[shape];
        if (expansion.overBudget > 0 && items >= expansion.overBudget)
            return "not run: at " + withSeparators(expansion.overBudget) + " items it was "
                   + expansion.overWhat;
        // What one size can tell: the cost is quadratic.
        Prediction p;
        // With one earlier size the exponent is 2: an expand all of 0.5 s at 10,000 items predicts
        // 50 s at 100,000, which is over 30 s at the default budget, so that size is left out.
        // From two sizes on, predict() uses the measured slope instead.
        if (!predict(expansion.expandAll, items, 2, &p)
            || p.predicted <= 3 * m_options.peerBudget * 1e9)
            return {};
        char reason[240];
        std::snprintf(reason, sizeof reason,
                      "not run: expand all took %s at %s items, which predicts %s here (cost ~ "
                      "n^%.1f), over 3x the %s budget; each toggle costs about as much",
                      duration(p.ns).c_str(), withSeparators(p.items).c_str(),
                      duration(p.predicted).c_str(), p.exponent,
                      duration(m_options.peerBudget * 1e9).c_str());
        return reason;
    }

#ifdef Q_OS_UNIX
    // Runs measure() in a forked child, which writes what serialize() makes of it to a pipe.
    // Returns the child and the pipe's reading end; no child (-1) when measure() had to run here.
    template<typename Measure, typename Serialize>
    std::pair<pid_t, int> measureInChild(Measure measure, Serialize serializeFigures)
    {
        int fds[2];
        // If there is no pipe, or the fork fails below, the measurement runs in this process
        // without a time limit. The caller sees a child of -1 and takes the figures as already
        // filled in.
        if (pipe(fds) != 0) {
            measure();
            return {-1, -1};
        }
        // Text still waiting in the stdio buffers would be copied into the child by fork() and
        // printed twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // Lets measureProxy() report the end of the bind phase through the same pipe. The
            // assignment affects the child's copy of this object; in the parent the member stays
            // -1.
            m_progressFd = fds[1];
            measure();
            // The child has filled its own copy of the figures, which the parent cannot see, so
            // they travel back as text.
            writeAll(fds[1], serializeFigures());
            std::fflush(nullptr);
            // Unlike exit(), _exit() runs no exit handlers or static destructors; those were
            // inherited from the parent, which will run them itself. Stdio is not flushed by it,
            // hence the call before.
            _exit(0);
        }
        // The parent has to give up its copy of the writing end. While any copy is open, reading
        // the pipe does not reach an end of stream, and readUntil() would wait for its whole
        // limit.
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            measure();
            return {-1, -1};
        }
        return {child, fds[0]};
    }

    // `done` says that the stream was read to its end. Otherwise the child may still be busy and
    // is killed, since waitpid() would block until it finished on its own. Waiting is needed in
    // both cases, or the child would remain as a zombie.
    static void endChild(pid_t child, int fd, bool done)
    {
        close(fd);
        if (!done)
            kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
#endif

    // Measures the peer in a child process, so that a bind or a change that runs far over the
    // budget can be stopped: the peer's cost explodes on some shapes.
    void measurePeer(Tree &tree, Figures &figures)
    {
#ifdef Q_OS_UNIX
        const auto [child, fd] = measureInChild([&] { measureProxy(tree, Kind::Peer, figures); },
                                                [&] { return serialize(figures); });
        if (child < 0)
            return;
        std::string received;
        // The bind is repeated until phaseSeconds are used up, and the last repetition may begin
        // just before that. By default this allows 10 + 0.5 + 1 = 11.5 s for the whole phase.
        const double bindLimit = m_options.peerBudget + m_options.phaseSeconds + 1;
        const double totalLimit
            = m_options.quick ? 4 * m_options.peerBudget : std::max(60.0, 8 * m_options.peerBudget);
        // Two waits on one pipe: first for the single byte that marks the end of the bind phase,
        // then for the end of the stream. The second limit starts afresh after the bind; it is 80
        // s by default and 2 s in the quick run.
        const bool bound = readUntil(fd, received, bindLimit, true);
        const bool done = bound && readUntil(fd, received, totalLimit, false);
        endChild(child, fd, done);
        char reason[200];
        if (!bound) {
            std::snprintf(reason, sizeof reason, "bind took over %s",
                          duration(m_options.peerBudget * 1e9).c_str());
            figures.skipped = reason;
        } else if (!done) {
            std::snprintf(reason, sizeof reason, "bound, but the changes took over %s",
                          duration(totalLimit * 1e9).c_str());
            // The first character is the mark written after the bind and not part of the figures,
            // so it is cut off. Text that does not parse in full, as from a child that ended
            // early, is reported as a failure of the process.
            figures.skipped = reason;
        } else if (!deserialize(received.substr(1), figures)) {
            figures.skipped = "the measuring process failed";
        }
#else
        measureProxy(tree, Kind::Peer, figures);
#endif
    }

    // The peer's expansion figures, also in a child process with a time limit.
    void measurePeerExpansion(Tree &tree, Expansion &figures)
    {
#ifdef Q_OS_UNIX
        const auto [child, fd]
            = measureInChild([&] { measureExpansion(tree, Kind::Peer, figures); },
                             [&] { return serialize(figures); });
        if (child < 0)
            return;
        std::string received;
        const double limit
            = m_options.quick ? 4 * m_options.peerBudget : std::max(60.0, 6 * m_options.peerBudget);
        // measureExpansion() sends no mark along the way, so there is one limit for everything and
        // the received text is parsed from its first character. The limit is 60 s by default and 2
        // s in the quick run.
        const bool done = readUntil(fd, received, limit, false);
        endChild(child, fd, done);
        if (!done)
            figures.skipped = "stopped: took over " + duration(limit * 1e9);
        else if (!deserialize(received, figures))
            figures.skipped = "the measuring process failed";
#else
        measureExpansion(tree, Kind::Peer, figures);
#endif
    }

    static std::string serialize(const Expansion &e)
    {
        char buffer[512];
        // The %a format writes a double in hexadecimal, so it comes back bit for bit. Order and
        // number of the fields have to match deserialize() below. The figures that only
        // FlatProxyModel has are not sent, because this path serves the peer.
        std::snprintf(buffer, sizeof buffer, "%d %a %a %d %d %a %a %a %a %d %d %d\n", e.topLevel,
                      e.bindCollapsed, e.expandAll, e.topRows, e.midRows, e.collapseTop,
                      e.expandTop, e.collapseMid, e.expandMid, e.expandAllReps, e.toggleReps,
                      e.failures);
        return buffer;
    }

    static bool deserialize(const std::string &text, Expansion &e)
    {
        return std::sscanf(text.c_str(), "%d %la %la %d %d %la %la %la %la %d %d %d", &e.topLevel,
                           &e.bindCollapsed, &e.expandAll, &e.topRows, &e.midRows, &e.collapseTop,
                           &e.expandTop, &e.collapseMid, &e.expandMid, &e.expandAllReps,
                           &e.toggleReps, &e.failures)
               == 12;
    }

#ifdef Q_OS_UNIX
    // write() may accept only part of the data, so the loop continues from where it stopped. On an
    // error it gives up without a message; the parent notices because the text is incomplete.
    static void writeAll(int fd, const std::string &data)
    {
        size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = write(fd, data.data() + written, data.size() - written);
            if (n <= 0)
                return;
            written += size_t(n);
        }
    }

    // Reads from fd into `received` until the first byte (firstByteOnly) or the end of the
    // stream; false if that did not happen within `limit` seconds.
    static bool readUntil(int fd, std::string &received, double limit, bool firstByteOnly)
    {
        const Clock::time_point start = Clock::now();
        for (;;) {
            if (firstByteOnly && !received.empty())
                return true;
            // The limit covers the call as a whole. What is left is worked out anew before each
            // wait, so data trickling in does not extend it.
            const double left = limit - seconds(Clock::now() - start);
            if (left <= 0)
                return false;
            pollfd pfd{fd, POLLIN, 0};
            // The added millisecond makes up for the truncation. With less than a millisecond
            // left, poll() would otherwise return at once and the loop would spin.
            const int ready = poll(&pfd, 1, int(left * 1000) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, firstByteOnly ? 1 : sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The end of the stream is the awaited event when everything is to be read. When the
            // first byte is awaited, it means that the byte will not come.
            if (n <= 0)
                return !firstByteOnly;
            received.append(buffer, size_t(n));
        }
    }
#endif

    static std::string serialize(const Figures &f)
    {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%a %a %a %a %a %a %a %a %a %a %a %a %d\n", f.bind,
                      f.read, f.fromSource, f.toSource, f.insert, f.remove, f.move, f.insertOwn,
                      f.removeOwn, f.moveOwn, f.bindBytes, f.usedBytes, f.failures);
        // The notifications are free text with spaces and commas, so they get a line of their own
        // after the numbers, where the number parsing cannot run into them.
        return buffer + f.moveSignals + "\n";
    }

    static bool deserialize(const std::string &text, Figures &f)
    {
        const size_t newline = text.find('\n');
        if (newline == std::string::npos)
            return false;
        const int fields = std::sscanf(
            text.c_str(), "%la %la %la %la %la %la %la %la %la %la %la %la %d", &f.bind, &f.read,
            &f.fromSource, &f.toSource, &f.insert, &f.remove, &f.move, &f.insertOwn, &f.removeOwn,
            &f.moveOwn, &f.bindBytes, &f.usedBytes, &f.failures);
        const size_t end = text.find('\n', newline + 1);
        // Takes the second line without its line break. If the break is missing, the count passed
        // is npos, which means the rest of the text.
        f.moveSignals
            = text.substr(newline + 1, end == std::string::npos ? end : end - newline - 1);
        return fields == 13;
    }

    void measureSource(Tree &tree, Figures &figures)
    {
        BenchTreeModel &model = tree.model;
        const long long n = tree.items();
        figures.bindBytes = tree.sourceBytesPerItem;
        figures.bind = median(
            [&]() {
                const Clock::time_point start = Clock::now();
                const long long count = sweep(model, false);
                const double ns = nsSince(start);
                // Checked after the clock was read, so the comparison and a possible message stay
                // out of the figure.
                if (count != n)
                    fail(figures, "source sweep count");
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);
        figures.read = median(
            [&]() {
                const Clock::time_point start = Clock::now();
                const long long sum = sweep(model, true);
                const double ns = nsSince(start);
                // The values are the flat rows 0 to n - 1, so for 1000 items the sum must be
                // 499,500. n is a long long because the product exceeds an int from about 46,000
                // items on.
                if (sum != n * (n - 1) / 2)
                    fail(figures, "source sweep values");
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);

        long long steps = 0;
        // The walk counts the item itself and each ancestor up to the invisible root, so a
        // top-level item costs one step. The count ends up in m_sink, which keeps the loop from
        // being removed as dead code.
        figures.fromSource = perCall(
            [&](int i) {
                for (QModelIndex index = m_sampleSources[size_t(i) % m_sampleSources.size()];
                     index.isValid(); index = index.parent())
                    ++steps;
            },
            int(m_sampleSources.size()), m_options.phaseSeconds);
        // The floor of mapToSource: the source's own descent through index() to the item.
        std::vector<std::vector<int>> paths(m_sampleSources.size());
        // The rows on the way down are collected beforehand, so the timed part consists of index()
        // calls alone. Walking up gives the lowest row first, hence the insertion at the front.
        for (size_t i = 0; i < paths.size(); ++i) {
            for (QModelIndex index = m_sampleSources[i]; index.isValid(); index = index.parent())
                paths[i].insert(paths[i].begin(), index.row());
        }
        figures.toSource = perCall(
            [&](int i) {
                QModelIndex index;
                for (int row : paths[size_t(i) % paths.size()])
                    index = model.index(row, 0, index);
                steps += index.row();
            },
            int(paths.size()), m_options.phaseSeconds);
        // The floor of a leaf change at depth, and of mapping the item there: the walk up from
        // where the new leaf goes.
        const QModelIndex place = leafPlace(tree);
        // The same item is walked each time, so after the first call its ancestors are likely in
        // the cache. The leaf changes and mapFromSource() of this item are repeated in the same
        // manner, which makes them comparable with this figure.
        figures.leafWalk = perCall(
            [&](int) {
                for (QModelIndex index = place; index.isValid(); index = index.parent())
                    ++steps;
            },
            1000, m_options.phaseSeconds);

        // A view on the source reads the row it is told about.
        QObject listener;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &listener,
                         [&](const QModelIndex &parent, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 m_sink += model.index(row, 0, parent).data().toInt();
                         });
        // Rows about to be removed still exist at this signal, so they can be read. The
        // connections end with `listener` when this function returns and do not burden the proxies
        // measured later.
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &listener,
                         [&](const QModelIndex &parent, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 m_sink += model.index(row, 0, parent).data().toInt();
                         });
        measureChanges(tree, figures, nullptr, nullptr);
        m_sink += steps;
    }

    // Leaf inserts and removals, then subtree moves; `proxy` is null for the source alone.
    void measureChanges(Tree &tree, Figures &figures, QAbstractProxyModel *proxy,
                        SlotTimer *slotTimer)
    {
        BenchTreeModel &model = tree.model;
        double insertTotal = 0, removeTotal = 0, insertOwn = 0, removeOwn = 0;
        // Discards time gathered from signals sent before this phase, which would otherwise be
        // booked on the first insert.
        if (slotTimer)
            slotTimer->take();
        int reps = 0;
        const Clock::time_point phase = Clock::now();
        while (reps < m_options.maxChanges
               && (reps == 0 || seconds(Clock::now() - phase) < m_options.phaseSeconds)) {
            // The index is looked up outside the timed part. One round inserts the leaf and
            // removes the same row again, so the tree has its old shape at the start of each round
            // and the same insertRow stays valid.
            const QModelIndex parent = model.indexOf(tree.insertParent);
            Clock::time_point start = Clock::now();
            model.insertRows(tree.insertRow, 1, parent);
            insertTotal += nsSince(start);
            insertOwn += slotTimer ? slotTimer->take() : 0;
            // One check in the first round is enough to catch a wrong count, and it happens after
            // both the clock and the slot timer were read.
            if (proxy && reps == 0 && proxy->rowCount() != tree.items() + 1)
                fail(figures, "row count after a leaf insert");
            start = Clock::now();
            model.removeRows(tree.insertRow, 1, parent);
            removeTotal += nsSince(start);
            removeOwn += slotTimer ? slotTimer->take() : 0;
            if (proxy && reps == 0 && proxy->rowCount() != tree.items())
                fail(figures, "row count after a leaf removal");
            ++reps;
        }
        // These are averages over all rounds and not medians, as single changes can be too short
        // for single samples to mean much. At least one round has run, so the division is defined.
        figures.insert = insertTotal / reps;
        figures.remove = removeTotal / reps;
        if (slotTimer) {
            figures.insertOwn = insertOwn / reps;
            figures.removeOwn = removeOwn / reps;
        }

        if (!tree.moveNode)
            return;
        std::unique_ptr<SignalCounter> counter;
        // Connected after the inserts, so it hears the moves alone. For the source on its own
        // there is nothing to count and moveSignals stays empty.
        if (proxy)
            counter = std::make_unique<SignalCounter>(proxy);
        double moveTotal = 0, moveOwn = 0;
        int moves = 0;
        const Clock::time_point movePhase = Clock::now();
        // A move there and one back per round; the peer rebuilds on each, so few rounds.
        while (moves < m_options.maxChanges / 10
               && (moves == 0 || seconds(Clock::now() - movePhase) < m_options.phaseSeconds)) {
            const bool there = moves % 2 == 0;
            // Both parents are looked up again in each round, because a move can shift the row of
            // a parent: the new parent may be a later sibling of the moved node. An index kept
            // from the round before would then carry a stale row.
            const QModelIndex from = model.indexOf(there ? tree.moveFromParent : tree.moveToParent);
            const QModelIndex to = model.indexOf(there ? tree.moveToParent : tree.moveFromParent);
            const int fromRow = there ? tree.moveFromRow : 0;
            // The two parents are different, so the destination row needs no correction for the
            // row taken out, as a move within one parent would.
            const int toRow = there ? 0 : tree.moveFromRow;
            if (counter)
                counter->clear();
            const Clock::time_point start = Clock::now();
            const bool moved = model.moveRows(from, fromRow, 1, to, toRow);
            moveTotal += nsSince(start);
            moveOwn += slotTimer ? slotTimer->take() : 0;
            if (!moved)
                fail(figures, "the source refused the move");
            // The first move and the first return are checked. After the move the subtree has to
            // be at movedFlatRow, and after the return at the row stored in its value, which the
            // moves do not change.
            if (proxy && moves < 2) {
                const int expected = there ? tree.movedFlatRow : tree.moveNode->value;
                if (proxy->mapFromSource(model.indexOf(tree.moveNode)).row() != expected)
                    fail(figures, "flat row of the moved subtree");
                if (proxy->rowCount() != tree.items())
                    fail(figures, "row count after a move");
            }
            if (counter && moves == 0)
                figures.moveSignals = counter->summary();
            ++moves;
        }
        // The limits can stop the loop after a move there without its return. This untimed move
        // puts the tree back, since the next measurement relies on the original numbering.
        if (moves % 2 == 1) {
            model.moveRows(model.indexOf(tree.moveToParent), 0, 1,
                           model.indexOf(tree.moveFromParent), tree.moveFromRow);
        }
        figures.move = moveTotal / moves;
        if (slotTimer)
            figures.moveOwn = moveOwn / moves;
    }

    // Bind with everything collapsed, expand all, then with everything expanded collapse and
    // expand again one top-level item and one item half-way down below it. FlatProxyModel
    // expands all with expandAll(); KDescendantsProxyModel, which has no such call, expands
    // every item with children from the top down, as a view expanding all would.
    void measureExpansion(Tree &tree, Kind kind, Expansion &figures)
    {
        using ORN::Common::ItemModels::FlatProxyModel;
        BenchTreeModel &model = tree.model;
        const Node *root = model.root();
        figures.topLevel = int(root->children.size());
        std::unique_ptr<QAbstractProxyModel> proxy;
        // Builds a fresh proxy for each repetition. The old one is destroyed first so that it is
        // not listening to the source as well, and the default is set before the source so that
        // the bind sees a collapsed tree. The row count then has to equal the number of top-level
        // items.
        const auto bindCollapsed = [&]() {
            proxy.reset();
            proxy = makeProxy(kind);
            if (kind == Kind::Flat)
                static_cast<FlatProxyModel *>(proxy.get())->setExpandsByDefault(false);
#ifdef ORN_BENCH_HAVE_KDESCENDANTS
            else
                static_cast<KDescendantsProxyModel *>(proxy.get())->setExpandsByDefault(false);
#endif
            const Clock::time_point start = Clock::now();
            proxy->setSourceModel(&model);
            const int rows = proxy->rowCount();
            const double ns = nsSince(start);
            figures.failures += rows != figures.topLevel;
            return ns;
        };
        // Takes indexes of the source for both kinds. The two classes name the operation
        // differently and share no base class with it, hence the casts.
        const auto setExpanded = [&](const QModelIndex &index, bool expand) {
            if (kind == Kind::Flat) {
                auto *flat = static_cast<FlatProxyModel *>(proxy.get());
                if (expand)
                    flat->expand(index);
                else
                    flat->collapse(index);
            }
#ifdef ORN_BENCH_HAVE_KDESCENDANTS
            else {
                auto *peer = static_cast<KDescendantsProxyModel *>(proxy.get());
                if (expand)
                    peer->expandSourceIndex(index);
                else
                    peer->collapseSourceIndex(index);
            }
#endif
        };
        figures.bindCollapsed = median(bindCollapsed, m_options.maxReps, m_options.phaseSeconds);
        figures.expandAll = median(
            [&]() {
                // Each repetition has to start from a collapsed list, and getting there is not
                // timed. The time that bindCollapsed() returns for the peer is dropped.
                if (kind == Kind::Flat) {
                    auto *flat = static_cast<FlatProxyModel *>(proxy.get());
                    flat->collapseAll();
                    flat->setExpandsByDefault(true);
                    flat->setExpandsByDefault(false); // forget every state: all collapsed again
                } else {
                    bindCollapsed();
                }
                const Clock::time_point start = Clock::now();
                if (kind == Kind::Flat) {
                    static_cast<FlatProxyModel *>(proxy.get())->expandAll();
                } else {
                    // tree.nodes is in pre-order: each item is expanded after its parent.
                    for (const Node *node : tree.nodes) {
                        if (!node->children.empty())
                            setExpanded(model.indexOf(node), true);
                    }
                }
                // The row count is read inside the timed part, so work that a proxy puts off until
                // it is asked is included.
                const int rows = proxy->rowCount();
                const double ns = nsSince(start);
                figures.failures += rows != tree.items();
                ++figures.expandAllReps;
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);
        // A top-level item with children, and an item half-way down below it.
        const Node *top = nullptr;
        // Picks the first top-level item that has children. If there is none, nothing can be
        // toggled and the remaining figures keep their -1.
        for (const Node *node : root->children) {
            if (!node->children.empty()) {
                top = node;
                break;
            }
        }
        if (!top)
            return;
        const Node *mid = top;
        // Follows the first children for half the depth of the tree but stops above the last
        // level, so that `mid` still has children to hide. On a chain of 1000 it ends at depth
        // 501, with 499 rows below it.
        for (int depth = 0; depth < tree.maxDepth / 2 && !mid->children.empty()
                            && !mid->children.front()->children.empty();
             ++depth)
            mid = mid->children.front();
        // Starts at the cap of the loop below and is lowered to the smaller of the two toggles'
        // repetition counts. The report marks the peer's toggles with * when it is 1.
        figures.toggleReps = 200;
        const auto toggle = [&](const Node *node, double &collapse, double &expand, int &rows) {
            const QModelIndex index = model.indexOf(node);
            // The size stored for the subtree includes the item itself, which stays visible when
            // it is collapsed.
            rows = tree.subtreeSize[size_t(node->value)] - 1;
            double collapseTotal = 0, expandTotal = 0;
            int reps = 0;
            const Clock::time_point phase = Clock::now();
            while (reps < 200
                   && (reps == 0 || seconds(Clock::now() - phase) < m_options.phaseSeconds)) {
                Clock::time_point start = Clock::now();
                setExpanded(index, false);
                collapseTotal += nsSince(start);
                // Collapsing has to hide exactly the rows below the item, and expanding has to
                // bring all of them back, because the states further down are kept. Both checks
                // lie outside the timed parts.
                figures.failures += proxy->rowCount() != tree.items() - rows;
                start = Clock::now();
                setExpanded(index, true);
                expandTotal += nsSince(start);
                figures.failures += proxy->rowCount() != tree.items();
                ++reps;
            }
            collapse = collapseTotal / reps;
            expand = expandTotal / reps;
            figures.toggleReps = std::min(figures.toggleReps, reps);
        };
        toggle(top, figures.collapseTop, figures.expandTop, figures.topRows);
        toggle(mid, figures.collapseMid, figures.expandMid, figures.midRows);
        if (kind != Kind::Flat)
            return;
        auto *flat = static_cast<FlatProxyModel *>(proxy.get());
        figures.expandedItems = 0;
        for (const Node *node : tree.nodes)
            figures.expandedItems += !node->children.empty();
        // Runs with everything expanded, as the toggles left it. The row count after the reset is
        // complete only if each expanded item was recognised again; a lost state would hide the
        // rows below it.
        figures.resetKept = median(
            [&]() {
                const Clock::time_point start = Clock::now();
                model.beginBuild(); // the same tree again, as one reset
                model.endBuild();
                const int rows = proxy->rowCount();
                const double ns = nsSince(start);
                figures.failures += rows != tree.items();
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);
        // Looked up after the resets above, since a model reset invalidates the indexes taken
        // before it.
        const QModelIndex narrow = model.indexOf(top->children.front());
        figures.rootChange = median(
            [&]() {
                const Clock::time_point start = Clock::now();
                flat->setRootIndex(narrow);
                flat->rowCount();
                flat->setRootIndex(QModelIndex());
                const int rows = proxy->rowCount();
                const double ns = nsSince(start);
                figures.failures += rows != tree.items();
                // One repetition contains two changes of the root, so the figure is half of the
                // time. The row count is read after each of them, which charges postponed work to
                // the change that caused it.
                return ns / 2;
            },
            m_options.maxReps, m_options.phaseSeconds);
    }

    // Table 2b: the proxy, its floor (MinimalFlatProxy) and the source's sweep read every row in
    // turn, round after round, each figure the median of its rounds. Taken apart, in phases
    // seconds away from each other, they differed by up to 2x on the shared machine from one
    // phase to the next; taken in turn, the drift falls on all three alike.
    void measureReadsInTurn(Tree &tree, QAbstractProxyModel &proxy, Figures &figures)
    {
        BenchTreeModel &model = tree.model;
        const long long n = tree.items();
        // Lives only for this function and is bound before the clock starts. It is gone by the
        // time the changes are measured, so its slots do not run in them.
        MinimalFlatProxy floor;
        floor.setSourceModel(&model);
        std::vector<double> samples[3];
        double total = 0;
        const Clock::time_point start = Clock::now();
        do {
            for (int which = 0; which < 3; ++which) {
                const Clock::time_point begin = Clock::now();
                long long wrong = 0;
                if (which == 0)
                    wrong = readEveryRow(proxy);
                else if (which == 1)
                    wrong = readEveryRow(floor);
                else
                    wrong = sweep(model, true) != n * (n - 1) / 2;
                // Sampled before the result is judged. For the two flat models `wrong` is a number
                // of rows; for the sweep it is 0 or 1, depending on whether the sum is right.
                samples[which].push_back(nsSince(begin));
                if (wrong > 0)
                    fail(figures, which == 1   ? "the minimal proxy read wrong rows"
                                  : which == 0 ? "rows read in turn show the wrong item"
                                               : "source sweep values");
            }
            // The total covers all three reads of a round, so the limit is three times the usual
            // one and each of them gets about the same share as a figure taken alone.
            total = nsSince(start);
        } while (int(samples[0].size()) < m_options.maxReps
                 && total < 3 * m_options.phaseSeconds * 1e9);
        double *out[3] = {&figures.turnRead, &figures.turnFloor, &figures.turnSweep};
        for (int which = 0; which < 3; ++which) {
            std::vector<double> &v = samples[which];
            std::sort(v.begin(), v.end());
            *out[which] = v[v.size() / 2];
        }
    }

    void measureProxy(Tree &tree, Kind kind, Figures &figures)
    {
        BenchTreeModel &model = tree.model;
        const int n = tree.items();

        SlotTimer slotTimer;
        // Has to happen before any proxy binds, so that this probe runs ahead of the proxy's
        // slots. Proxies created later connect behind it, including the last one, which is kept
        // for the changes.
        slotTimer.connectFirst(&model);

        // Bind and rowCount, each time on a fresh proxy; the last one stays for the rest.
        std::unique_ptr<QAbstractProxyModel> proxy;
        long long heapBefore = -1;
        bool first = true;
        figures.bind = median(
            [&]() {
                proxy.reset();
                proxy = makeProxy(kind);
                // Read after the proxy was constructed, so the empty object is not counted, and
                // repeated for each new proxy. The last reading belongs to the proxy that stays,
                // which is what usedBytes is measured against.
                heapBefore = heapInUse();
                const Clock::time_point start = Clock::now();
                proxy->setSourceModel(&model);
                const int rows = proxy->rowCount();
                const double ns = nsSince(start);
                // Measured in the first repetition only and after the clock was stopped, so the
                // query of the heap adds nothing to the bind time.
                if (first && heapBefore >= 0)
                    figures.bindBytes = double(heapInUse() - heapBefore) / n;
                first = false;
                if (rows != n)
                    fail(figures,
                         "rowCount " + std::to_string(rows) + ", expected " + std::to_string(n));
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);
#ifdef Q_OS_UNIX
        // Sent after all repetitions of the bind, in a measuring child process. The parent
        // switches from the bind limit to the limit for the rest when it arrives.
        if (m_progressFd >= 0)
            writeAll(m_progressFd, "B");
#endif

        figures.read = median(
            [&]() {
                const Clock::time_point start = Clock::now();
                const long long wrong = readEveryRow(*proxy);
                const double ns = nsSince(start);
                if (wrong > 0)
                    fail(figures, std::to_string(wrong) + " rows show the wrong item");
                return ns;
            },
            m_options.maxReps, m_options.phaseSeconds);

        if (kind == Kind::Flat)
            measureReadsInTurn(tree, *proxy, figures);

        if (kind == Kind::Flat) {
            // The tree role a view reads on every row beside the text, at the row's depth.
            figures.readDepth = median(
                [&]() {
                    const Clock::time_point start = Clock::now();
                    long long sum = 0;
                    const int rows = proxy->rowCount();
                    for (int row = 0; row < rows; ++row)
                        sum += proxy->index(row, 0)
                                   .data(ORN::Common::ItemModels::FlatProxyModel::DepthRole)
                                   .toInt();
                    const double ns = nsSince(start);
                    m_sink += sum;
                    return ns;
                },
                m_options.maxReps, m_options.phaseSeconds);
        }

        const size_t samples = m_sampleSources.size();
        // Prepared outside the timed part. These indexes belong to the current proxy and are valid
        // until its rows change, so the mapping figures come before the changes.
        for (size_t i = 0; i < samples; ++i)
            m_sampleProxies[i] = proxy->index(m_sampleRows[i], 0);
        int wrongFrom = 0, wrongTo = 0;
        figures.fromSource = perCall(
            [&](int i) {
                const size_t s = size_t(i) % samples;
                wrongFrom += proxy->mapFromSource(m_sampleSources[s]).row() != m_sampleRows[s];
            },
            int(samples), m_options.phaseSeconds);
        figures.toSource = perCall(
            [&](int i) {
                const size_t s = size_t(i) % samples;
                const QModelIndex source = proxy->mapToSource(m_sampleProxies[s]);
                // The validity test comes first, and the short circuit keeps nodeOf() from being
                // called with an invalid index. The comparison is part of the timed call and uses
                // the result.
                wrongTo += !source.isValid()
                           || BenchTreeModel::nodeOf(source)->value != m_sampleRows[s];
            },
            int(samples), m_options.phaseSeconds);
        // The item the new leaf goes after, deep down on the chains.
        const QModelIndex place = leafPlace(tree);
        // The value of a node is its flat row, which makes it the expected answer of the mapping.
        const int placeRow = BenchTreeModel::nodeOf(place)->value;
        figures.fromLeaf
            = perCall([&](int) { wrongFrom += proxy->mapFromSource(place).row() != placeRow; },
                      1000, m_options.phaseSeconds);
        if (wrongFrom > 0)
            fail(figures, std::to_string(wrongFrom) + " wrong mapFromSource results");
        if (wrongTo > 0)
            fail(figures, std::to_string(wrongTo) + " wrong mapToSource results");
        // Taken before the persistent indexes and the listener are created, since their memory
        // would otherwise be charged to the proxy.
        if (heapBefore >= 0)
            figures.usedBytes = double(heapInUse() - heapBefore) / n;

        // As a view: a current item and a selection, and every announced row read.
        std::vector<QPersistentModelIndex> persistent;
        // Spreads ten indexes evenly over the list: rows 0, 100, ..., 900 for 1000 items. The
        // proxy has to keep them up to date through each change, so their cost is part of the
        // change figures.
        for (int i = 0; i < 10; ++i)
            persistent.emplace_back(proxy->index(int((long long)n * i / 10), 0));
        QObject listener;
        QAbstractProxyModel *p = proxy.get();
        int wrongInserted = 0;
        QObject::connect(p, &QAbstractItemModel::rowsInserted, &listener,
                         [&, p](const QModelIndex &, int firstRow, int last) {
                             for (int row = firstRow; row <= last; ++row) {
                                 const int value = p->index(row, 0).data().toInt();
                                 // An inserted leaf shows the value -1, which no numbered item
                                 // has. Another value or another row means that the proxy
                                 // announced the wrong place, or announced it before the row could
                                 // be read.
                                 wrongInserted += value != -1 || row != tree.insertFlatRow;
                                 m_sink += value;
                             }
                         });
        QObject::connect(p, &QAbstractItemModel::rowsAboutToBeRemoved, &listener,
                         [&, p](const QModelIndex &, int firstRow, int last) {
                             for (int row = firstRow; row <= last; ++row)
                                 m_sink += p->index(row, 0).data().toInt();
                         });
        // Connected after the proxy has bound, so this probe runs behind the proxy's slots. The
        // listener above hangs on the proxy's signals and is called from within those slots, so
        // its reads count as part of the proxy's share.
        slotTimer.connectLast(&model);
        measureChanges(tree, figures, p, &slotTimer);
        if (wrongInserted > 0)
            fail(figures, "the inserted leaf was announced at the wrong row");
        // measureChanges() leaves the tree as it found it, so each persistent index has to be back
        // in its first row. One that drifted or became invalid shows an error in the proxy's
        // bookkeeping.
        for (int i = 0; i < 10; ++i) {
            if (persistent[size_t(i)].row() != int((long long)n * i / 10))
                fail(figures, "a persistent index did not come back to its row");
        }
        m_sink += wrongFrom + wrongTo;
    }

    const Options &m_options;
    struct PeerHistory
    {
        std::map<int, double> binds; // items -> ns
        // 0 means that no size has run over so far.
        int overBudget = 0; // the smallest size that ran over the budget, and how
        std::string overWhat;
    };
    std::map<Shape, PeerHistory> m_peerHistory;
    struct PeerExpansionHistory
    {
        std::map<int, double> expandAll; // items -> ns
        int overBudget = 0; // the smallest size where the measurement was stopped, and how
        std::string overWhat;
    };
    std::map<Shape, PeerExpansionHistory> m_peerExpansionHistory;
    int m_progressFd = -1; // in a measuring child process: told when the bind is done
    std::vector<int> m_sampleRows;
    std::vector<QModelIndex> m_sampleSources;
    std::vector<QModelIndex> m_sampleProxies;

public:
    // Collects results that are otherwise unused. main() copies it into the volatile g_sink, which
    // makes the reads behind it observable.
    long long m_sink = 0;
};

// --- Report -------------------------------------------------------------------------------------

std::string cell(const Figures &figures, double value, std::string (*format)(double) = duration)
{
    // The reason for a skipped measurement is printed below the tables, so the cell itself stays
    // short.
    if (!figures.skipped.empty())
        return "skipped";
    return format(value);
}

std::string verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Without figures from FlatProxyModel there is nothing to judge, and "-" is printed rather than a
// missed target.
std::string verdict(const Run &run, bool met)
{
    return run.flat.skipped.empty() ? verdict(met) : "-";
}

std::string shapeCell(const Run &run)
{
    return shapeName(run.shape);
}

void printContext(const Options &options)
{
    std::printf("FlatProxyModel benchmark\n\n");
    std::printf("Qt %s (built with %s), build type %s", qVersion(), QT_VERSION_STR,
                ORN_BENCH_BUILD_TYPE);
#ifdef QT_FORCE_ASSERTS
    std::printf(", Qt asserts on");
#endif
#if defined(__SANITIZE_ADDRESS__)
    std::printf(", AddressSanitizer on (figures not representative)");
#endif
    std::printf(", compiler %s\n", __VERSION__);
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    // Where there is no such file, or it has no line with this label, the report simply lacks the
    // CPU line. The first match is enough, since the file repeats it for each core. The value
    // starts two characters after the colon's position, past the colon and a space.
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = cpuinfo.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("model name")) {
                std::printf("CPU %s\n", line.mid(line.indexOf(':') + 2).constData());
                break;
            }
        }
    }
#ifdef ORN_BENCH_HAVE_KDESCENDANTS
    std::printf("Peer: KDescendantsProxyModel from KF5ItemModels %s; its sizes whose bind is "
                "predicted over %.0f s are skipped\n",
                KITEMMODELS_VERSION_STRING, options.peerBudget);
#else
    std::printf("Peer: KDescendantsProxyModel not available (built without KF5ItemModels)\n");
#endif
    std::string sizes, shapes;
    for (int size : options.sizes)
        sizes += (sizes.empty() ? "" : ", ") + withSeparators(size);
    for (Shape shape : options.shapes)
        shapes += std::string(shapes.empty() ? "" : ", ") + shapeName(shape);
    std::printf("Sizes: %s items; shapes: %s%s\n", sizes.c_str(), shapes.c_str(),
                options.quick ? " (quick run)" : "");
    std::printf("Shapes: wide = all items top level, but one subtree of 300 rows for the move;\n"
                "        balanced = 10 children per node, filled level by level;\n"
                "        deep = chains of depth %d under the top level.\n",
                options.chain);
    std::printf("Source: a tree model with one node per item and an int as data; \"source\" "
                "columns use it\n        directly, without a proxy. Times are medians or "
                "averages over repetitions.\n\n");
}

void printReport(const std::vector<Run> &runs, const Options &options)
{
    const bool hasBig
        = std::any_of(runs.begin(), runs.end(), [](const Run &r) { return r.items >= 1000000; });
    // Missed targets, in the order first seen, each with the trees where it was missed.
    std::vector<std::pair<std::string, std::string>> missed;
    // Groups by the text of the target, so the same wording has to be used for the same target
    // throughout. A second miss adds its tree to the existing entry, as in "wide 10,000, deep
    // 10,000". The linear search preserves the order in which the targets were first missed.
    auto miss = [&missed](const Run &run, const std::string &what) {
        auto it = std::find_if(missed.begin(), missed.end(),
                               [&what](const auto &entry) { return entry.first == what; });
        if (it == missed.end())
            it = missed.insert(missed.end(), {what, std::string()});
        it->second += (it->second.empty() ? "" : ", ") + std::string(shapeName(run.shape)) + " "
                      + withSeparators(run.items);
    };

    std::printf("Trees\n");
    Table trees({"shape", "items", "max depth", "max siblings", "depth of the new leaf",
                 "moved subtree rows"});
    for (const Run &run : runs)
        trees.add({shapeCell(run), withSeparators(run.items), withSeparators(run.maxDepth),
                   withSeparators(run.maxSiblings), withSeparators(run.insertDepth),
                   withSeparators(run.moveRows)});
    trees.print();

    std::printf("1. Bind a source and read rowCount (the source: one depth-first sweep of "
                "rowCount + index)\n   target: FlatProxyModel within 2x of the sweep\n");
    Table bind({"shape", "items", "FlatProxyModel", "KDescendants", "source sweep", "flat/sweep",
                "target"});
    for (const Run &run : runs) {
        const double r = run.flat.bind / run.source.bind;
        if (run.flat.skipped.empty() && r > 2)
            miss(run, "bind within 2x of the sweep");
        bind.add({shapeCell(run), withSeparators(run.items), duration(run.flat.bind),
                  cell(run.peer, run.peer.bind), duration(run.source.bind), ratio(r),
                  verdict(run, r <= 2)});
    }
    bind.print();

    std::printf("2. Read every flat row: index + data, column 0 (the source: a depth-first "
                "sweep reading data)\n   target: FlatProxyModel within 1.3x of the sweep at 100k "
                "and 1M items, and on the wide tree\n   at least 1.5x faster than "
                "KDescendantsProxyModel\n");
    Table read({"shape", "items", "FlatProxyModel", "KDescendants", "source sweep", "flat/sweep",
                "KDesc./flat", "target"});
    for (const Run &run : runs) {
        const double r = run.flat.read / run.source.read;
        std::string speedup = "-";
        bool met = r <= 1.3;
        if (run.peer.skipped.empty()) {
            // Above 1 means that FlatProxyModel is the faster one: 30 ms for the peer against 15
            // ms gives 2.00x. The target of 1.5 applies to the wide shape, and only where the peer
            // was measured.
            const double p = run.peer.read / run.flat.read;
            speedup = ratio(p);
            if (run.shape == Shape::Wide && p < 1.5) {
                met = false;
                if (run.flat.skipped.empty() && run.items >= 100000)
                    miss(run, "reading 1.5x faster than KDescendantsProxyModel on the wide tree");
            }
        }
        // Below 100,000 items the ratios are printed but not judged, so a quick run shows "-" in
        // the target column.
        const bool applies = run.items >= 100000;
        if (run.flat.skipped.empty() && applies && r > 1.3)
            miss(run, "reading every row within 1.3x of the sweep");
        read.add({shapeCell(run), withSeparators(run.items), duration(run.flat.read),
                  cell(run.peer, run.peer.read), duration(run.source.read), ratio(r), speedup,
                  applies ? verdict(run, met) : "-"});
    }
    read.print();

    std::printf(
        "2b. The same reads against their floor, MinimalFlatProxy: its own index() "
        "and data(), a child-count\n    array made at bind, one source index() and one "
        "source data() per row (FlatProxyModel with\n    everything expanded); the three reads "
        "taken in turn, round after round, medians of the rounds\n"
        "   target: FlatProxyModel within 1.3x of the sweep at 1M items on every shape\n");
    Table floor({"shape", "items", "FlatProxyModel", "minimal proxy", "source sweep", "flat/sweep",
                 "minimal/sweep", "flat/minimal", "target"});
    for (const Run &run : runs) {
        const Figures &f = run.flat;
        const double r = f.turnRead / f.turnSweep;
        floor.add({shapeCell(run), withSeparators(run.items), duration(f.turnRead),
                   duration(f.turnFloor), duration(f.turnSweep), ratio(r),
                   ratio(f.turnFloor / f.turnSweep), ratio(f.turnRead / f.turnFloor),
                   run.items >= 1000000 ? verdict(run, r <= 1.3) : "-"});
    }
    floor.print();

    std::printf("2c. Read every flat row's depth: index + DepthRole, column 0\n"
                "   target: no more than reading every row's text (2.)\n");
    Table depthRead({"shape", "items", "max depth", "depth role", "text", "depth/text", "target"});
    for (const Run &run : runs) {
        if (!run.flat.skipped.empty() || run.flat.readDepth < 0)
            continue;
        const double r = run.flat.readDepth / run.flat.read;
        // Within the noise of two sweeps of the same rows.
        const bool met = r <= 1.3;
        if (!met)
            miss(run, "reading every row's depth within the cost of its text");
        depthRead.add({shapeCell(run), withSeparators(run.items), withSeparators(run.maxDepth),
                       duration(run.flat.readDepth), duration(run.flat.read), ratio(r),
                       verdict(run, met)});
    }
    depthRead.print();

    std::printf("3. mapFromSource / mapToSource of random items, per call (the source: a walk "
                "up parent() to the root,\n   and a descent through index() from the root)\n"
                "   target: mapFromSource within 1.5x of the walk or under 2 us, mapToSource "
                "within 1.5x of the descent\n   or under 1 us\n");
    Table map({"shape", "items", "flat from", "flat to", "KDesc. from", "KDesc. to", "source walk",
               "source descent", "target"});
    for (const Run &run : runs) {
        // Either bound is enough. On a shallow tree the walk may take 20 ns, and 1.5 times that
        // would be a limit of 30 ns, which the absolute bound relaxes. Deep down, a walk of 5 us
        // allows 7.5 us, more than the absolute bound does.
        const bool fromMet
            = run.flat.fromSource <= 1.5 * run.source.fromSource || run.flat.fromSource < 2000;
        const bool toMet
            = run.flat.toSource <= 1.5 * run.source.toSource || run.flat.toSource < 1000;
        if (run.flat.skipped.empty() && !fromMet)
            miss(run, "mapFromSource within 1.5x of the parent() walk or under 2 us");
        if (run.flat.skipped.empty() && !toMet)
            miss(run, "mapToSource within 1.5x of the index() descent or under 1 us");
        map.add({shapeCell(run), withSeparators(run.items), duration(run.flat.fromSource),
                 duration(run.flat.toSource), cell(run.peer, run.peer.fromSource),
                 cell(run.peer, run.peer.toSource), duration(run.source.fromSource),
                 duration(run.source.toSource), verdict(run, fromMet && toMet)});
    }
    map.print();

    std::printf("4. One leaf insert and one leaf removal in the middle, with a listener reading "
                "the announced row\n   (the source: the same change with the listener on the "
                "source); the proxy holds 10 persistent indexes\n");
    std::printf("   target: each within 10x the source's change plus 1.5x the source's parent() "
                "walk from the leaf\n");
    Table change({"shape", "items", "flat insert", "flat remove", "KDesc. insert", "KDesc. remove",
                  "source insert", "source remove", "leaf walk", "target"});
    for (const Run &run : runs) {
        // The walk is added because a change at depth has ancestors to visit. With a source insert
        // of 100 ns and a walk of 4 us, the limit is 1 us + 6 us = 7 us.
        const double walk = 1.5 * run.source.leafWalk;
        const bool met = run.flat.insert <= 10 * run.source.insert + walk
                         && run.flat.remove <= 10 * run.source.remove + walk;
        if (run.flat.skipped.empty() && !met)
            miss(run, "leaf change within 10x the source's plus 1.5x its parent() walk");
        change.add({shapeCell(run), withSeparators(run.items), duration(run.flat.insert),
                    duration(run.flat.remove), cell(run.peer, run.peer.insert),
                    cell(run.peer, run.peer.remove), duration(run.source.insert),
                    duration(run.source.remove), duration(run.source.leafWalk), verdict(run, met)});
    }
    change.print();

    std::printf("4a. Deep changes against the source's parent() walk: on the chains, the leaf "
                "change of 4 and\n    mapFromSource of the item the leaf goes after, beside a "
                "walk up parent() from that item;\n    \"own\" is the proxy's change less the "
                "source's (listener included on both sides)\n   target: the leaf change's own "
                "share and mapFromSource each within 1.5x of the walk\n");
    Table deep({"shape", "items", "depth", "flat insert", "flat remove", "source insert",
                "source remove", "leaf walk", "own insert/walk", "own remove/walk", "mapFromSource",
                "from/walk", "target"});
    for (const Run &run : runs) {
        if (run.shape != Shape::Deep)
            continue;
        const double walk = run.source.leafWalk;
        // The source's change is subtracted so that what remains is the proxy's part, in units of
        // the walk: 9 us less 1 us over a walk of 8 us is 1.00x. Noise can make the difference
        // negative; ratio() then prints "-", and the target counts as met.
        const double insert = (run.flat.insert - run.source.insert) / walk;
        const double remove = (run.flat.remove - run.source.remove) / walk;
        const double from = run.flat.fromLeaf / walk;
        const bool met = insert <= 1.5 && remove <= 1.5 && from <= 1.5;
        if (run.flat.skipped.empty() && run.items >= 100000) {
            if (insert > 1.5 || remove > 1.5)
                miss(run, "a deep leaf change within 1.5x the parent() walk plus the source's");
            if (from > 1.5)
                miss(run, "mapFromSource at depth within 1.5x the parent() walk");
        }
        deep.add({shapeCell(run), withSeparators(run.items), withSeparators(run.insertDepth),
                  duration(run.flat.insert), duration(run.flat.remove), duration(run.source.insert),
                  duration(run.source.remove), duration(walk), ratio(insert), ratio(remove),
                  duration(run.flat.fromLeaf), ratio(from),
                  run.items >= 100000 ? verdict(run, met) : "-"});
    }
    deep.print();

    // The source's own share (a vector shift among a million siblings in the wide shape) is
    // paid with any proxy; the proxies differ in what they add to it.
    std::printf("4b. The proxies' own share of the same changes: time in their slots for the "
                "source's signals,\n    listener included, without the source's own work\n"
                "   target: independent of the tree size; at 100k at least 10x less than "
                "KDescendantsProxyModel's\n");
    Table share({"shape", "items", "flat insert", "flat remove", "KDesc. insert", "KDesc. remove",
                 "KDesc./flat", "target"});
    for (const Run &run : runs) {
        std::string speedup = "-", target = "-";
        if (run.peer.skipped.empty()) {
            // The smaller of the two factors is used, so the target is met only if both the insert
            // and the removal are at least ten times cheaper.
            const double r = std::min(run.peer.insertOwn / run.flat.insertOwn,
                                      run.peer.removeOwn / run.flat.removeOwn);
            speedup = ratio(r);
            if (run.items == 100000) {
                target = verdict(run, r >= 10);
                if (run.flat.skipped.empty() && r < 10)
                    miss(run, "leaf insert/removal 10x cheaper than KDescendantsProxyModel");
            }
        }
        share.add({shapeCell(run), withSeparators(run.items), duration(run.flat.insertOwn),
                   duration(run.flat.removeOwn), cell(run.peer, run.peer.insertOwn),
                   cell(run.peer, run.peer.removeOwn), speedup, target});
    }
    share.print();

    // Growth of the proxy's own change cost with the tree size, per shape.
    std::printf("   growth of FlatProxyModel's own share from the smallest to the largest size "
                "(insert / remove):\n  ");
    for (Shape shape : options.shapes) {
        const Run *smallest = nullptr;
        const Run *largest = nullptr;
        for (const Run &run : runs) {
            if (run.shape != shape)
                continue;
            if (!smallest || run.items < smallest->items)
                smallest = &run;
            if (!largest || run.items > largest->items)
                largest = &run;
        }
        // A growth needs two different sizes; with a single size both pointers refer to the same
        // run and the shape is left out. A factor near 1 means that the cost does not depend on
        // the size of the tree.
        if (smallest && largest && smallest != largest) {
            const double insertGrowth = largest->flat.insertOwn / smallest->flat.insertOwn;
            const double removeGrowth = largest->flat.removeOwn / smallest->flat.removeOwn;
            std::printf(" %s %s / %s;", shapeName(shape), ratio(insertGrowth).c_str(),
                        ratio(removeGrowth).c_str());
        }
    }
    std::printf("\n\n");

    std::printf("5. Move one row with its subtree to another parent (moveRows), per move, the "
                "proxy's own share\n   (as in 4b) and its notifications\n   target: one move "
                "notification\n");
    Table move({"shape", "items", "rows", "FlatProxyModel", "flat own", "flat notifications",
                "KDescendants", "KDesc. own", "KDesc. notifications", "source", "target"});
    for (const Run &run : runs) {
        // The exact text from SignalCounter::summary(). A layout change, a reset or a second
        // signal beside the move makes it differ. A tree without a subtree to move has an empty
        // text and is reported as missed too.
        const bool met = run.flat.moveSignals == "1 move";
        if (run.flat.skipped.empty() && !met)
            miss(run, "one move notification");
        move.add({shapeCell(run), withSeparators(run.items), withSeparators(run.moveRows),
                  duration(run.flat.move), duration(run.flat.moveOwn), run.flat.moveSignals,
                  cell(run.peer, run.peer.move), cell(run.peer, run.peer.moveOwn),
                  run.peer.skipped.empty() ? run.peer.moveSignals : "skipped",
                  duration(run.source.move), verdict(run, met)});
    }
    move.print();

    std::printf("6. Heap of the proxy's own per item, after bind + rowCount and after all reads "
                "and mappings above\n   (the source: the whole tree model per item)\n   target: "
                "FlatProxyModel at most 64 bytes per item\n");
    Table memory({"shape", "items", "flat bind", "flat used", "KDesc. bind", "KDesc. used",
                  "source", "target"});
    for (const Run &run : runs) {
        // The target has to hold right after the bind and after use, so the larger of the two
        // figures decides.
        const double worst = std::max(run.flat.bindBytes, run.flat.usedBytes);
        const bool measured = run.flat.bindBytes >= 0;
        if (measured && worst > 64)
            miss(run, "at most 64 bytes per item");
        memory.add({shapeCell(run), withSeparators(run.items), bytes(run.flat.bindBytes),
                    bytes(run.flat.usedBytes), cell(run.peer, run.peer.bindBytes, bytes),
                    cell(run.peer, run.peer.usedBytes, bytes), bytes(run.source.bindBytes),
                    measured ? verdict(worst <= 64) : "-"});
    }
    memory.print();

    std::printf(
        "7. Expansion, with everything collapsed by default (expandsByDefault false): bind "
        "(+ rowCount), expand all,\n   and with everything expanded, collapse then expand "
        "one top-level item and one item half-way\n   down (no views attached: the proxy's "
        "own share). KDescendantsProxyModel expands all item by item from\n   the top "
        "down (it has no expand-all call); its figures from a single repetition are "
        "marked *\n   target: FlatProxyModel's bind in the size of the top level; expand "
        "all within 2x of the sweep; each\n   toggle at most 20 us at 1M items whatever the "
        "subtree's size\n");
    Table expansion({"shape", "items", "model", "top level", "bind collapsed", "expand all",
                     "sweep", "all/sweep", "top: rows", "collapse", "expand", "mid: rows",
                     "collapse", "expand", "target"});
    std::vector<std::string> expansionSkips;
    for (const Run &run : runs) {
        const Expansion &e = run.expansion;
        if (e.bindCollapsed < 0)
            continue;
        // The bound of 20,000 ns is applied from a million items on, to the slowest of the four
        // toggles; smaller trees pass without a check.
        const bool toggles
            = run.items < 1000000
              || std::max({e.collapseTop, e.expandTop, e.collapseMid, e.expandMid}) <= 20000;
        const bool met = e.failures == 0 && e.expandAll <= 2 * run.source.bind && toggles;
        if (e.failures > 0)
            miss(run, "expansion gave wrong row counts");
        if (e.expandAll > 2 * run.source.bind)
            miss(run, "expand all within 2x of the sweep");
        if (!toggles)
            miss(run, "a toggle at most 20 us at 1M items");
        expansion.add({shapeCell(run), withSeparators(run.items), "flat",
                       withSeparators(e.topLevel), duration(e.bindCollapsed), duration(e.expandAll),
                       duration(run.source.bind), ratio(e.expandAll / run.source.bind),
                       withSeparators(e.topRows), duration(e.collapseTop), duration(e.expandTop),
                       withSeparators(e.midRows), duration(e.collapseMid), duration(e.expandMid),
                       verdict(run, met)});
        const Expansion &p = run.peerExpansion;
        if (p.skipped == "not available" || p.skipped == "--no-peer")
            continue;
        if (!p.skipped.empty()) {
            // The facts about the tree come from FlatProxyModel's figures, because the peer's were
            // not taken. The reason is too long for a cell and is printed below the table.
            expansion.add({shapeCell(run), withSeparators(run.items), "KDesc.",
                           withSeparators(e.topLevel), "not run", "not run",
                           duration(run.source.bind), "-", withSeparators(e.topRows), "not run",
                           "not run", withSeparators(e.midRows), "not run", "not run", "-"});
            expansionSkips.push_back(std::string("   KDescendantsProxyModel, ")
                                     + shapeName(run.shape) + " " + withSeparators(run.items) + ": "
                                     + p.skipped);
            continue;
        }
        // Marks a figure that rests on a single repetition and is therefore less certain than an
        // average or a median.
        const auto once = [](double ns, bool single) {
            return duration(ns) + (single ? "*" : "");
        };
        const bool singleToggle = p.toggleReps == 1;
        expansion.add({shapeCell(run), withSeparators(run.items), "KDesc.",
                       withSeparators(p.topLevel), duration(p.bindCollapsed),
                       once(p.expandAll, p.expandAllReps == 1), duration(run.source.bind),
                       ratio(p.expandAll / run.source.bind), withSeparators(p.topRows),
                       once(p.collapseTop, singleToggle), once(p.expandTop, singleToggle),
                       withSeparators(p.midRows), once(p.collapseMid, singleToggle),
                       once(p.expandMid, singleToggle),
                       p.failures > 0 ? std::to_string(p.failures) + " wrong counts" : "-"});
    }
    expansion.print();
    if (!expansionSkips.empty()) {
        for (const std::string &line : expansionSkips)
            std::printf("%s\n", line.c_str());
        std::printf("\n");
    }
    std::printf("   FlatProxyModel with everything expanded: a source reset of the same tree "
                "(every expanded item\n   found again by its key) and a change of the root "
                "(there to an item's child and back)\n");
    Table kept({"shape", "items", "expanded items", "source reset", "root change", "expand all"});
    for (const Run &run : runs) {
        const Expansion &e = run.expansion;
        if (e.resetKept < 0)
            continue;
        kept.add({shapeCell(run), withSeparators(run.items), withSeparators(e.expandedItems),
                  duration(e.resetKept), duration(e.rootChange), duration(e.expandAll)});
    }
    kept.print();

    std::vector<std::string> skips;
    for (const Run &run : runs) {
        if (!run.peer.skipped.empty() && run.peer.skipped != "not available")
            skips.push_back(std::string("   KDescendantsProxyModel, ") + shapeName(run.shape) + " "
                            + withSeparators(run.items) + ": " + run.peer.skipped);
    }
    if (!skips.empty()) {
        std::printf("Skipped\n");
        for (const std::string &line : skips)
            std::printf("%s\n", line.c_str());
        std::printf("\n");
    }

    std::printf("Targets: %s\n", missed.empty() ? "all met" : "missed:");
    for (const auto &entry : missed)
        std::printf("   %s: %s\n", entry.first.c_str(), entry.second.c_str());
    if (!hasBig)
        std::printf("   (the reading targets apply at 100k and 1M items)\n");
}

// Accepts lists such as "10k,100K, 1m" and returns them in ascending order, which the predictions
// for the peer depend on. Empty parts are ignored, but a list without any number is an error. One
// bad entry rejects the whole list.
std::vector<int> parseSizes(const QString &text, bool &ok)
{
    std::vector<int> sizes;
    ok = true;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QString value = part.trimmed().toLower();
        int scale = 1;
        if (value.endsWith(QLatin1Char('k'))) {
            scale = 1000;
            value.chop(1);
        } else if (value.endsWith(QLatin1Char('m'))) {
            scale = 1000000;
            value.chop(1);
        }
        bool valid = false;
        const int number = value.toInt(&valid);
        // The limit is divided by the scale before anything is multiplied, so the product below
        // cannot overflow an int. "50m" passes with 50 against 50, and "51m" is refused.
        if (!valid || number < 1 || number > 50000000 / scale) {
            ok = false;
            return {};
        }
        sizes.push_back(number * scale);
    }
    ok = !sizes.empty();
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Keeps the order given, which is also the order of measurement and of the report. An unknown name
// clears `ok`, which does not recover with later names; the caller then has to ignore the list.
std::vector<Shape> parseShapes(const QString &text, bool &ok)
{
    std::vector<Shape> shapes;
    ok = true;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("wide"))
            shapes.push_back(Shape::Wide);
        else if (name == QLatin1String("balanced"))
            shapes.push_back(Shape::Balanced);
        else if (name == QLatin1String("deep"))
            shapes.push_back(Shape::Deep);
        else
            ok = false;
    }
    ok = ok && !shapes.empty();
    return shapes;
}

} // namespace

// Returns 0 when the checks passed, 1 when FlatProxyModel or the source failed a check and 2 for a
// bad option value. Missed speed targets appear in the report but do not change the result, since
// they depend on the machine.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Speed and memory of FlatProxyModel beside KDescendantsProxyModel and the source."));
    parser.addHelpOption();
    const QCommandLineOption quickOption(
        QStringLiteral("quick"), QStringLiteral("Tiny sizes and few repetitions (a smoke run)."));
    const QCommandLineOption sizesOption(
        QStringLiteral("sizes"),
        QStringLiteral("Comma-separated item counts, 'k' and 'm' allowed (10k,100k,1m)."),
        QStringLiteral("list"));
    const QCommandLineOption shapesOption(
        QStringLiteral("shapes"),
        QStringLiteral("Comma-separated shapes: wide, balanced, deep (all)."),
        QStringLiteral("list"));
    const QCommandLineOption chainOption(QStringLiteral("chain"),
                                         QStringLiteral("Chain depth of the deep shape (1000)."),
                                         QStringLiteral("depth"));
    const QCommandLineOption budgetOption(
        QStringLiteral("peer-budget"),
        QStringLiteral("Skip the peer where one bind is predicted to take longer (10 s)."),
        QStringLiteral("seconds"));
    const QCommandLineOption noPeerOption(QStringLiteral("no-peer"),
                                          QStringLiteral("Leave out KDescendantsProxyModel."));
    parser.addOptions(
        {quickOption, sizesOption, shapesOption, chainOption, budgetOption, noPeerOption});
    // Handles --help and unknown options itself and ends the process in those cases.
    parser.process(app);

    Options options;
    // Comes before the single options, so that values given explicitly replace those of the quick
    // run.
    if (parser.isSet(quickOption)) {
        options.quick = true;
        options.sizes = {1000};
        options.maxReps = 2;
        options.phaseSeconds = 0.02;
        options.maxChanges = 20;
        options.samples = 200;
        options.peerBudget = 0.5;
    }
    // The first invalid value stops the evaluation: the following options are tested only while
    // `ok` is true, so a later valid one cannot hide the error.
    bool ok = true;
    if (parser.isSet(sizesOption))
        options.sizes = parseSizes(parser.value(sizesOption), ok);
    if (ok && parser.isSet(shapesOption))
        options.shapes = parseShapes(parser.value(shapesOption), ok);
    if (ok && parser.isSet(chainOption)) {
        options.chain = parser.value(chainOption).toInt(&ok);
        ok = ok && options.chain >= 1;
    }
    if (ok && parser.isSet(budgetOption)) {
        options.peerBudget = parser.value(budgetOption).toDouble(&ok);
        ok = ok && options.peerBudget >= 0;
    }
    if (!ok) {
        std::fprintf(stderr, "bad option value; see --help\n");
        return 2;
    }
    options.peer = !parser.isSet(noPeerOption);

    printContext(options);
    // Shows the context before the measurements start, which can take minutes, and keeps its order
    // relative to the progress lines on stderr when both go to the same place.
    std::fflush(stdout);

    Bench bench(options);
    std::vector<Run> runs;
    const Clock::time_point start = Clock::now();
    // All sizes of one shape are measured in a row, from small to large, because the histories of
    // the peer are kept per shape and look at smaller sizes.
    for (Shape shape : options.shapes) {
        for (int size : options.sizes)
            runs.push_back(bench.measure(shape, size));
    }
    printReport(runs, options);
    std::printf("\nTotal time %.1f s\n", seconds(Clock::now() - start));

    int failures = 0;
    // The peer's failures are left out, so a wrong answer from KDescendantsProxyModel does not
    // make the run fail.
    for (const Run &run : runs)
        failures += run.flat.failures + run.source.failures;
    if (failures > 0) {
        std::printf("FlatProxyModel gave wrong answers in %d checks (see the messages above)\n",
                    failures);
        return 1;
    }
    g_sink = bench.m_sink;
    return 0;
}
