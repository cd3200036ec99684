#pragma once

#include <QStyledItemDelegate>

namespace kerno {

// The editors of the parameter grid's value column, chosen by the row's kind: a text editor with the
// row's length limit, an integer spin editor within the row's limits (taken on Enter or when the
// focus leaves), or a drop-down of the row's integers that takes a choice at once.
class ParamValueDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ParamValueDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

} // namespace kerno
