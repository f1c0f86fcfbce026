/*
 * Builds a QML scene over a file-system model rooted at one folder and reports what the scene
 * shows as text rows, row numbers and images. The constructor starts the listing, whose results
 * arrive later by signal. load() creates the engine, hands the scene the model, then looks up the
 * window and the flat model that the scene itself made. Searching, listing rows and grabbing work
 * through those two borrowed pointers, so without a successful load() they give empty results or
 * -1.
 */
#include "treelist.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlError>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickItemGrabResult>
#include <QtQuick/QQuickWindow>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#    include <QtGui/QFileSystemModel>
#else
#    include <QtWidgets/QFileSystemModel>
#endif

using ORN::Common::ItemModels::FlatProxyModel;

TreeList::TreeList(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , m_rootPath(QDir(rootPath).absolutePath())
    , m_fileSystemModel(std::make_unique<QFileSystemModel>())
{
    m_fileSystemModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Connected before setRootPath() starts the listing, so the root's own signal is not missed.
    // Paths are stored in absolute form because isLoaded() compares them as strings.
    connect(m_fileSystemModel.get(), &QFileSystemModel::directoryLoaded, this,
            [this](const QString &path) { m_loadedPaths += QDir(path).absolutePath(); });
    m_fileSystemModel->setRootPath(m_rootPath);
}

TreeList::~TreeList()
{
    // The scene's proxy goes first, while its source still exists.
    m_engine.reset();
}

bool TreeList::load(const QStringList &importPaths)
{
    m_errors.clear();
    // The assignment destroys the engine of an earlier load() with its scene; the window and flat
    // model pointers are looked up afresh below.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    for (const QString &path : importPaths)
        m_engine->addImportPath(path);
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            m_errors += warning.toString();
    });
    // Has to come before load(), which creates the root object with these values already set.
    m_engine->setInitialProperties(
        {{QStringLiteral("fileSystemModel"),
          QVariant::fromValue<QObject *>(m_fileSystemModel.get())},
         {QStringLiteral("rootIndex"), m_fileSystemModel->index(m_rootPath)}});
    m_engine->load(QUrl(QStringLiteral("qrc:/tree-list/Main.qml")));
    const QList<QObject *> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    // The view's own flat model, a FlatProxyModel.
    QObject *view = m_window ? m_window->findChild<QObject *>(QStringLiteral("treeList")) : nullptr;
    // The cast gives null when the property is missing or holds another type, which the check
    // below treats as a failed load.
    m_flatModel
        = view ? qobject_cast<FlatProxyModel *>(view->property("flatModel").value<QObject *>())
               : nullptr;
    // Keeps both pointers set or both null, so the other methods need to test only one.
    if (!m_window || !m_flatModel) {
        m_errors += QStringLiteral("Main.qml did not create the window and its model");
        m_window = nullptr;
        m_flatModel = nullptr;
        return false;
    }
    return true;
}

bool TreeList::isLoaded(const QString &relativePath) const
{
    // With root "/data", "a/../b" becomes "/data/b" and "" becomes "/data", the form in which the
    // constructor stores loaded folders.
    return m_loadedPaths.contains(QDir(QDir(m_rootPath).filePath(relativePath)).absolutePath());
}

QString TreeList::find(const QString &text)
{
    if (!m_window)
        return QString();
    QVariant found;
    // If the call fails, found stays invalid and converts to false, so the result is an empty
    // string.
    QMetaObject::invokeMethod(m_window, "find", Q_RETURN_ARG(QVariant, found),
                              Q_ARG(QVariant, text));
    return found.toBool() ? m_window->property("foundPath").toString() : QString();
}

QStringList TreeList::rows() const
{
    QStringList rows;
    if (!m_flatModel)
        return rows;
    for (int row = 0; row < m_flatModel->rowCount(); ++row) {
        const QModelIndex index = m_flatModel->index(row, 0);
        const int depth = index.data(FlatProxyModel::DepthRole).toInt();
        QString marker;
        if (index.data(FlatProxyModel::HasChildrenRole).toBool())
            marker = index.data(FlatProxyModel::ExpandedRole).toBool() ? QStringLiteral("- ")
                                                                       : QStringLiteral("+ ");
        // An open folder "src" at depth 2 gives four spaces and then "- src"; a row without
        // children gets no marker.
        rows += QString(depth * 2, QLatin1Char(' ')) + marker + index.data().toString();
    }
    return rows;
}

int TreeList::rowOf(const QString &relativePath) const
{
    if (!m_flatModel)
        return -1;
    const QModelIndex item = m_fileSystemModel->index(QDir(m_rootPath).filePath(relativePath));
    const QModelIndex row = m_flatModel->mapFromSource(item);
    return row.isValid() ? row.row() : -1;
}

QImage TreeList::grab() const
{
    if (!m_window)
        return QImage();
    QImage image = m_window->grabWindow();
    if (!image.isNull())
        return image;
    // Qt 5's software renderer gives no image here on the offscreen platform; rendering the
    // scene's root item into one works everywhere.
    const QSharedPointer<QQuickItemGrabResult> result = m_window->contentItem()->grabToImage();
    if (!result)
        return QImage();
    // The grab finishes asynchronously, so a nested event loop waits for it, for ten seconds at
    // most.
    QEventLoop loop;
    connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The item's picture leaves out the window's own background colour.
    image = QImage(result->image().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(m_window->color());
    QPainter painter(&image);
    painter.drawImage(0, 0, result->image());
    return image;
}
