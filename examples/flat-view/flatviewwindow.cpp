/*
 * Shows one folder side by side as a tree and as an indented flat list. The tree reads the
 * file-system model directly; the list reads it through two proxies, one that flattens the whole
 * model and one that keeps the rows below the folder. An index therefore has to pass both proxies,
 * in the right order, to get from one view to the other. Selecting in either view selects in the
 * other, with m_syncing stopping the echo, and a search runs on the flat rows and ends as a
 * selection in the list.
 */
#include "flatviewwindow.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QDir>
#include <QtCore/QSortFilterProxyModel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <utility>

// In QtWidgets with Qt 5, in QtGui with Qt 6.
#include <QFileSystemModel>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// The number of steps from index up to root (1 for a child of root), or -1 when root is not
// an ancestor of index.
int stepsBelow(QModelIndex index, const QModelIndex &root)
{
    // For root/a/b the loop passes b, a and root and returns 2; root itself gives 0.
    for (int steps = 0; index.isValid(); ++steps, index = index.parent()) {
        if (index == root)
            return steps;
    }
    // An invalid root gives 0 for every index, so the filter below accepts nothing until it has a
    // valid root.
    return root.isValid() ? -1 : 0;
}

// Keeps the flat rows that lie below one item of the flat proxy's source. FlatProxyModel shows
// the whole source tree, which for QFileSystemModel starts at the file-system root.
class BelowRootFilter : public QSortFilterProxyModel
{
public:
    BelowRootFilter(FlatProxyModel *flat, QObject *parent)
        : QSortFilterProxyModel(parent), m_flat(flat)
    {
        setSourceModel(flat);
    }

    void setRoot(const QModelIndex &root)
    {
        m_root = root;
        // Runs the filter over the rows again, so m_root must already hold the new value.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override
    {
        // The row is looked up in the tree model because the walk upwards needs the item's real
        // parents. Requiring more than 0 steps drops the root's own row (0) as well as items
        // elsewhere (-1).
        const QModelIndex item = m_flat->mapToSource(m_flat->index(sourceRow, 0, sourceParent));
        return stepsBelow(item, m_root) > 0;
    }

private:
    FlatProxyModel *m_flat;
    // Persistent, so it keeps pointing at the same folder while rows are inserted or removed
    // around it.
    QPersistentModelIndex m_root;
};

// Paints each row of the flat list shifted right by its depth, as a tree view indents it.
class IndentDelegate : public QStyledItemDelegate
{
public:
    IndentDelegate(std::function<int(const QModelIndex &)> depth, int indentation, QObject *parent)
        : QStyledItemDelegate(parent), m_depth(std::move(depth)), m_indentation(indentation)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted(option);
        // Only the left edge moves, so the row gets narrower instead of sliding out on the right:
        // with an indentation of 20, depth 2 starts 40 pixels further in.
        shifted.rect.setLeft(option.rect.left() + m_indentation * m_depth(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Asks for the extra width that paint() uses up on the left.
        return QStyledItemDelegate::sizeHint(option, index)
               + QSize(m_indentation * m_depth(index), 0);
    }

private:
    std::function<int(const QModelIndex &)> m_depth;
    int m_indentation;
};

// Hands the label back through the pointer so that the caller can change the title later. The
// layout makes the pane the parent of both label and view, which then are deleted with it.
QWidget *titled(const QString &title, QLabel **label, QWidget *view)
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    *label = new QLabel(title);
    layout->addWidget(*label);
    layout->addWidget(view);
    return pane;
}

} // namespace

// The filter is built from m_flat, so m_flat has to be initialised before it. The two views and
// the search field start without a parent and get one when they are put into the layouts.
FlatViewWindow::FlatViewWindow(const QString &folder, QWidget *parent)
    : QWidget(parent)
    , m_model(new QFileSystemModel(this))
    , m_flat(new FlatProxyModel(this))
    , m_belowRoot(new BelowRootFilter(m_flat, this))
    , m_tree(new QTreeView)
    , m_list(new QListView)
    , m_search(new QLineEdit)
{
    const QString path = QDir(folder).absolutePath();
    setWindowTitle(tr("flat-view: %1").arg(QDir::toNativeSeparators(path)));

    // The model reads folders in the background, so most rows arrive after the constructor has
    // returned, through the signals connected further down.
    m_model->setRootPath(path);
    m_root = m_model->index(path);
    m_flat->setSourceModel(m_model);
    // The cast holds because the initialiser list created this object as a BelowRootFilter.
    static_cast<BelowRootFilter *>(m_belowRoot)->setRoot(m_root);

    m_tree->setModel(m_model);
    // Has to follow setModel(), which resets the view's root index.
    m_tree->setRootIndex(m_root);
    // Name and size; the type and the time stamp add nothing here.
    m_tree->hideColumn(2);
    m_tree->hideColumn(3);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setStretchLastSection(false);

    m_list->setModel(m_belowRoot);
    // Lets the list measure one row and use its size for the rest, which matters when a folder
    // tree has very many entries.
    m_list->setUniformItemSizes(true);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_list);
    m_list->setIconSize(QSize(iconSize, iconSize));
    m_list->setItemDelegate(new IndentDelegate(
        [this](const QModelIndex &index) {
            const QModelIndex item = m_flat->mapToSource(m_belowRoot->mapToSource(index));
            // Direct children of the folder are one step below it and get depth 0, their children
            // depth 1. qMax keeps an item outside the folder from being shifted to the left.
            return qMax(0, stepsBelow(item, m_root) - 1);
        },
        m_tree->indentation(), m_list));

    m_search->setPlaceholderText(tr("Find a name in the flat list (Enter: next match)"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &FlatViewWindow::findFirst);
    connect(m_search, &QLineEdit::returnPressed, this, &FlatViewWindow::findNext);

    // A view gets its selection model from setModel(), so these connections must come after it;
    // setting a model again would replace the selection model and lose them.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { selectInList(current); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { selectInTree(current); });
    connect(m_belowRoot, &QAbstractItemModel::rowsInserted, this, &FlatViewWindow::updateCount);
    connect(m_belowRoot, &QAbstractItemModel::rowsRemoved, this, &FlatViewWindow::updateCount);
    connect(m_belowRoot, &QAbstractItemModel::modelReset, this, &FlatViewWindow::updateCount);
    connect(m_belowRoot, &QAbstractItemModel::layoutChanged, this, &FlatViewWindow::updateCount);

    QLabel *treeTitle = nullptr;
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(titled(tr("QTreeView on QFileSystemModel"), &treeTitle, m_tree));
    splitter->addWidget(titled(QString(), &m_listTitle, m_list));
    splitter->setChildrenCollapsible(false);

    auto *searchRow = new QHBoxLayout;
    auto *searchLabel = new QLabel(tr("&Find:"));
    searchLabel->setBuddy(m_search);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(splitter);
    // Gives the list its first title, since its label was created empty. It needs m_listTitle,
    // which titled() filled in above.
    updateCount();
}

FlatViewWindow::~FlatViewWindow()
{
    // The models and views are children, deleted by ~QWidget once this class is gone: what they
    // signal on their way out must not reach it.
    const QObject *senders[]
        = {m_belowRoot, m_tree->selectionModel(), m_list->selectionModel(), m_search};
    // This covers the lambdas too, because they were connected with this window as their context
    // object.
    for (const QObject *sender : senders)
        sender->disconnect(this);
}

QString FlatViewWindow::rootPath() const
{
    return m_model->filePath(m_root);
}

// Climbs from the item to the root folder and expands each folder on the way. A path the model
// does not know gives an invalid index, and nothing happens.
void FlatViewWindow::expand(const QString &relativePath)
{
    const QModelIndex index = m_model->index(QDir(rootPath()).filePath(relativePath));
    for (QModelIndex folder = index; folder.isValid() && folder != m_root; folder = folder.parent())
        m_tree->expand(folder);
}

bool FlatViewWindow::isLoaded(const QString &relativePath) const
{
    const QString path = QDir(rootPath()).filePath(relativePath);
    const QModelIndex index = m_model->index(path);
    // Counts the entries on disk with the model's own filter, so that both numbers follow the same
    // rules. A folder not read yet has 0 rows and counts as loaded only if it is empty.
    const int entries = int(QDir(path).entryList(m_model->filter()).size());
    return index.isValid() && m_model->rowCount(index) == entries;
}

bool FlatViewWindow::find(const QString &text, int fromFlatRow)
{
    if (text.isEmpty())
        return false;
    // The rows below the root follow the root's own row without a gap, so the first match
    // from there on is either below the root or past its last row.
    const int start = qMax(fromFlatRow, m_flat->mapFromSource(m_root).row() + 1);
    // Also reached when findNext() continues behind the very last flat row; returning false lets
    // it start over.
    if (start >= m_flat->rowCount())
        return false;
    // Stops at the first hit and does not wrap; without the case-sensitive flag, upper and lower
    // case match each other.
    const QModelIndexList hits
        = m_flat->match(m_flat->index(start, 0), Qt::DisplayRole, text, 1, Qt::MatchContains);
    // A match past the folder's last row is not in the filtered model, so it maps to an invalid
    // index and counts as not found.
    const QModelIndex hit
        = hits.isEmpty() ? QModelIndex() : m_belowRoot->mapFromSource(hits.first());
    if (!hit.isValid())
        return false;
    // Changing the current row also selects the item in the tree, through selectInTree().
    m_list->setCurrentIndex(hit);
    m_list->scrollTo(hit);
    return true;
}

bool FlatViewWindow::findFirst(const QString &text)
{
    return find(text, 0);
}

// Continues one row after the current one and, if nothing follows, searches again from the top, so
// a single match is found again each time. The list's row is first mapped to a flat row, because
// find() counts in those.
bool FlatViewWindow::findNext()
{
    const QModelIndex current = m_belowRoot->mapToSource(m_list->currentIndex());
    return find(m_search->text(), current.isValid() ? current.row() + 1 : 0)
           || find(m_search->text(), 0);
}

QStringList FlatViewWindow::listRows() const
{
    QStringList rows;
    for (int row = 0; row < m_belowRoot->rowCount(); ++row) {
        const QModelIndex item
            = m_flat->mapToSource(m_belowRoot->mapToSource(m_belowRoot->index(row, 0)));
        // Cannot be negative, since the filter lets through only items at least one step below the
        // root. A file two folders down has depth 2 and is indented by four spaces.
        const int depth = stepsBelow(item, m_root) - 1;
        QString text = QString(2 * depth, QLatin1Char(' ')) + item.data().toString();
        if (m_model->isDir(item))
            text += QLatin1Char('/');
        rows.append(text);
    }
    return rows;
}

QString FlatViewWindow::currentName() const
{
    return m_list->currentIndex().data().toString();
}

void FlatViewWindow::selectInList(const QModelIndex &sourceIndex)
{
    if (m_syncing)
        return;
    // Setting the list's current row emits currentChanged, which would call selectInTree() and
    // send the selection back; the flag makes that call return at once.
    m_syncing = true;
    const QModelIndex index = m_belowRoot->mapFromSource(m_flat->mapFromSource(sourceIndex));
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
    m_syncing = false;
}

void FlatViewWindow::selectInTree(const QModelIndex &listIndex)
{
    if (m_syncing)
        return;
    m_syncing = true;
    // scrollTo expands the folders above the item.
    const QModelIndex index = m_flat->mapToSource(m_belowRoot->mapToSource(listIndex));
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_syncing = false;
}

// Takes no arguments, so it can be connected to signals that carry row ranges as well as to
// modelReset.
void FlatViewWindow::updateCount()
{
    m_listTitle->setText(tr("QListView on FlatProxyModel: %1 rows").arg(m_belowRoot->rowCount()));
}
