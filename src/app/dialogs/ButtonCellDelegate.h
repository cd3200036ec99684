#pragma once

#include <QStyledItemDelegate>

namespace kerno {

// Draws a small "..." button at the right end of the cells of one column and reports a click on it,
// for grid cells whose value is chosen in another dialog.
class ButtonCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonCellDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the button of a cell is drawn.
    static QRect buttonRect(const QRect &cell);

signals:
    void buttonClicked(const QModelIndex &index);
};

} // namespace kerno
