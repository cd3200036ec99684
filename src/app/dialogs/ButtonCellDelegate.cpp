/*
 * Splits each cell into a text part and a square button at its right edge. paint draws both,
 * sizeHint widens the cell to make room, and editorEvent turns a left-button release inside the
 * square into buttonClicked. All three use buttonRect, so the drawn area and the clickable area
 * agree.
 */
#include "app/dialogs/ButtonCellDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace kerno {

QRect ButtonCellDelegate::buttonRect(const QRect &cell)
{
    // The square is 4 pixels shorter than the cell but at least 16. For example, a 24-pixel cell
    // gets a 20-pixel button, with 2 pixels above it and one pixel free at the right edge.
    const int side = qMax(cell.height() - 4, 16);
    return QRect(cell.right() - side - 1, cell.top() + (cell.height() - side) / 2, side, side);
}

void ButtonCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem textOption = option;
    // The text stops 2 pixels left of the button, so it is clipped rather than drawn under it.
    textOption.rect.setRight(buttonRect(option.rect).left() - 2);
    QStyledItemDelegate::paint(painter, textOption, index);

    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

QSize ButtonCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The extra width is the height plus 4, which is the button's side plus 8 pixels when the cell
    // keeps this height.
    size.rwidth() += size.height() + 4;
    return size;
}

bool ButtonCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            emit buttonClicked(index);
            // Returning true consumes the release, so the base delegate does not handle the click.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace kerno
