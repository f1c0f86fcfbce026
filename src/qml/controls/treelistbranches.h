#ifndef ORNCOMMON_QML_TREELISTBRANCHES_H
#define ORNCOMMON_QML_TREELISTBRANCHES_H

#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickPaintedItem>

/*
 * Paints the branch lines of one tree row, as QTreeView draws them: for each level up to the
 * item's depth a column `indentation` wide, with a vertical line where the ancestor of that
 * level (from FlatProxyModel's ancestorHasNextSibling: entry i for the ancestor at depth i, the
 * last for the item) has a next sibling, and in the item's own column a line from the top to
 * the middle (on to the bottom when the item has a next sibling) and across to the expander.
 * One item for all levels, and levels past its width are not drawn, so deep rows cost what
 * they show. TreeListDelegate draws its branches with it.
 */
class TreeListBranches : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TreeListBranches)
    Q_PROPERTY(int depth READ depth WRITE setDepth NOTIFY changed)
    Q_PROPERTY(qreal indentation READ indentation WRITE setIndentation NOTIFY changed)
    Q_PROPERTY(QVariantList ancestorHasNextSibling READ ancestorHasNextSibling WRITE
                   setAncestorHasNextSibling NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit TreeListBranches(QQuickItem *parent = nullptr);

    int depth() const { return m_depth; }
    void setDepth(int depth);
    qreal indentation() const { return m_indentation; }
    void setIndentation(qreal indentation);
    QVariantList ancestorHasNextSibling() const { return m_ancestorHasNextSibling; }
    void setAncestorHasNextSibling(const QVariantList &flags);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    int m_depth = 0;
    qreal m_indentation = 18;
    QVariantList m_ancestorHasNextSibling;
    QColor m_color = Qt::gray;
};

#endif // ORNCOMMON_QML_TREELISTBRANCHES_H
