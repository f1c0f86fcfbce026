#ifndef TREE_LIST_TREELIST_H
#define TREE_LIST_TREELIST_H

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>

QT_BEGIN_NAMESPACE
class QFileSystemModel;
class QQmlApplicationEngine;
class QQuickWindow;
QT_END_NAMESPACE

namespace ORN {
namespace Common {
namespace ItemModels {
class FlatProxyModel;
}
} // namespace Common
} // namespace ORN

/*
 * The tree-list window: a QFileSystemModel on one folder and the Qt Quick scene (Main.qml, from
 * the program's resources) that shows it in a TreeListView (ornCommon.Controls).
 * Needs a QGuiApplication (a QApplication on Qt 5, where QFileSystemModel lives in Qt Widgets).
 */
class TreeList : public QObject
{
    Q_OBJECT

public:
    // A window on rootPath; load() builds it.
    explicit TreeList(const QString &rootPath, QObject *parent = nullptr);
    ~TreeList() override;

    // Loads the QML scene, importing modules from importPaths first (where ornCommon.Controls
    // is, when it is not in Qt's own QML directory). Returns false and fills errors() when the
    // scene cannot be created. The window is not shown.
    bool load(const QStringList &importPaths);
    QStringList errors() const { return m_errors; }

    // The folder shown, as an absolute path.
    QString rootPath() const { return m_rootPath; }
    // The scene's window and its models (the view's flat model); null before load() succeeded.
    QQuickWindow *window() const { return m_window; }
    QFileSystemModel *fileSystemModel() const { return m_fileSystemModel.get(); }
    ORN::Common::ItemModels::FlatProxyModel *flatModel() const { return m_flatModel; }

    // True once QFileSystemModel has listed the folder at relativePath ("" for the folder shown).
    bool isLoaded(const QString &relativePath) const;
    // Runs the scene's search for text (as Enter in the search field does) and returns the path
    // it found, relative to the folder shown, or "" for none.
    QString find(const QString &text);
    // The rows of the list, each as its depth in two spaces per level and its name, with "+" or
    // "-" before folders that show an expander (closed or open).
    QStringList rows() const;
    // The list's row of the entry at relativePath, or -1.
    int rowOf(const QString &relativePath) const;
    // A picture of the window as drawn; null when it cannot be had.
    QImage grab() const;

private:
    QString m_rootPath;
    QStringList m_loadedPaths;
    QStringList m_errors;
    std::unique_ptr<QFileSystemModel> m_fileSystemModel;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    ORN::Common::ItemModels::FlatProxyModel *m_flatModel = nullptr;
};

#endif // TREE_LIST_TREELIST_H
