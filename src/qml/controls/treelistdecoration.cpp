/*
 * Draws a variant holding an icon, pixmap, image or colour. The setter classifies the value once
 * through isDrawable() and keeps the result, which paint() tests before it switches on the type
 * again. Both switches must therefore cover the same types: one accepted but not painted would
 * report valid and show nothing.
 */
#include "treelistdecoration.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace {

// The right type is not enough: a null icon or an invalid colour counts as nothing to draw.
bool isDrawable(const QVariant &value)
{
    switch (static_cast<int>(value.userType())) {
    case QMetaType::QIcon:
        return !value.value<QIcon>().isNull();
    case QMetaType::QPixmap:
        return !value.value<QPixmap>().isNull();
    case QMetaType::QImage:
        return !value.value<QImage>().isNull();
    case QMetaType::QColor:
        return value.value<QColor>().isValid();
    default:
        return false;
    }
}

} // namespace

TreeListDecoration::TreeListDecoration(QQuickItem *parent) : QQuickPaintedItem(parent) { }

void TreeListDecoration::setDecoration(const QVariant &decoration)
{
    // Icons and pixmaps have no equality that QVariant can use cheaply: every new value counts.
    m_decoration = decoration;
    // Set before the signal, which also announces `valid`.
    m_valid = isDrawable(decoration);
    // Also needed for an undrawable value, so that the previous picture goes away.
    update();
    Q_EMIT decorationChanged();
}

void TreeListDecoration::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    Q_EMIT selectedChanged();
}

void TreeListDecoration::paint(QPainter *painter)
{
    if (!m_valid)
        return;
    const QRectF bounds(0, 0, width(), height());
    switch (static_cast<int>(m_decoration.userType())) {
    case QMetaType::QIcon:
        m_decoration.value<QIcon>().paint(painter, bounds.toRect(), Qt::AlignCenter,
                                          m_selected ? QIcon::Selected : QIcon::Normal);
        break;
    case QMetaType::QPixmap:
    case QMetaType::QImage: {
        QImage image = m_decoration.userType() == QMetaType::QImage
                           ? m_decoration.value<QImage>()
                           : m_decoration.value<QPixmap>().toImage();
        // Small images grow as well: 32 x 16 in a 20 x 20 item becomes 20 x 10, centred with 5
        // free above and below.
        const QSizeF size = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(bounds.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
        break;
    }
    case QMetaType::QColor: {
        // The shorter side decides, so the square fits: a 20 x 16 item gets a side of 12, placed
        // at (4, 2).
        const qreal side = qMin(bounds.width(), bounds.height()) * 0.75;
        QRectF square(0, 0, side, side);
        square.moveCenter(bounds.center());
        painter->fillRect(square, m_decoration.value<QColor>());
        break;
    }
    default:
        break;
    }
}
