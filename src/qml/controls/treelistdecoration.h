#ifndef ORNCOMMON_QML_TREELISTDECORATION_H
#define ORNCOMMON_QML_TREELISTDECORATION_H

#include <QtCore/QVariant>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickPaintedItem>

/*
 * Paints a model's Qt::DecorationRole value as item views do: a QIcon (in the item's size, in
 * the mode that `selected` asks for), a QPixmap or QImage scaled to fit, or a QColor as a
 * filled square. `valid` tells whether the value is one of those; otherwise nothing is drawn.
 * TreeListDelegate shows the decoration of column 0 with it (QML cannot show a QIcon itself).
 */
class TreeListDecoration : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TreeListDecoration)
    Q_PROPERTY(QVariant decoration READ decoration WRITE setDecoration NOTIFY decorationChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY decorationChanged)

public:
    explicit TreeListDecoration(QQuickItem *parent = nullptr);

    QVariant decoration() const { return m_decoration; }
    void setDecoration(const QVariant &decoration);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool valid() const { return m_valid; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void decorationChanged();
    void selectedChanged();

private:
    QVariant m_decoration;
    bool m_selected = false;
    bool m_valid = false;
};

#endif // ORNCOMMON_QML_TREELISTDECORATION_H
