/*
 * Draws the connecting lines of one tree row. Each setter ignores an unchanged value, else stores
 * it, schedules a repaint and emits the signal that all four properties share. paint() later works
 * from the stored values alone.
 */
#include "treelistbranches.h"

#include <QtGui/QPainter>

#include <cmath>

TreeListBranches::TreeListBranches(QQuickItem *parent) : QQuickPaintedItem(parent) { }

void TreeListBranches::setDepth(int depth)
{
    if (m_depth == depth)
        return;
    m_depth = depth;
    update();
    Q_EMIT changed();
}

void TreeListBranches::setIndentation(qreal indentation)
{
    if (qFuzzyCompare(m_indentation, indentation))
        return;
    m_indentation = indentation;
    update();
    Q_EMIT changed();
}

void TreeListBranches::setAncestorHasNextSibling(const QVariantList &flags)
{
    if (m_ancestorHasNextSibling == flags)
        return;
    m_ancestorHasNextSibling = flags;
    update();
    Q_EMIT changed();
}

void TreeListBranches::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}

void TreeListBranches::paint(QPainter *painter)
{
    if (m_depth <= 0 || m_indentation <= 0)
        return;
    const qreal h = height();
    const qreal middle = std::floor(h / 2) + 0.5;
    // A level past the end of the list counts as having no next sibling.
    const auto continues = [this](int level) {
        return level < m_ancestorHasNextSibling.size()
               && m_ancestorHasNextSibling.at(level).toBool();
    };
    painter->setPen(QPen(m_color, 1));
    // Column c belongs to the ancestor at depth c + 1; the last column (depth - 1) to the item.
    const int columns = qMin(m_depth, int(std::ceil(width() / m_indentation)));
    for (int c = 0; c < columns; ++c) {
        const qreal x = std::floor(c * m_indentation + m_indentation / 2) + 0.5;
        const bool own = c == m_depth - 1;
        // With depth 3 and indentation 18, c = 2 is the item's own column: it reads entry 3,
        // stands at x = 45.5 and reaches across to 54. Entry 0 is never read.
        const bool down = continues(c + 1);
        if (own) {
            painter->drawLine(QPointF(x, 0), QPointF(x, down ? h : middle));
            painter->drawLine(QPointF(x, middle), QPointF((c + 1) * m_indentation, middle));
        } else if (down) {
            painter->drawLine(QPointF(x, 0), QPointF(x, h));
        }
    }
}
