/*
 * Builds the value column's editor from the row's kind and limits, which the model exposes as
 * custom roles, and writes back only real changes. setEditorData records the editor's text as a
 * property when the editor opens. setModelData compares against that text and skips the write when
 * nothing changed, so opening and closing an editor never rewrites a value. Label and Hidden rows
 * get the base delegate's editor.
 */
#include "app/dialogs/ParamValueDelegate.h"

#include "app/models/ParamGridModel.h"
#include "params/ParamEditRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace kerno {

QWidget *ParamValueDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const auto kind = ParamRowKind(index.data(ParamGridModel::KindRole).toInt());
    switch (kind) {
    case ParamRowKind::Text: {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("paramTextEditor"));
        // A zero or negative length, which is what toInt gives for a missing role, leaves the
        // editor without a limit.
        const int maxLength = index.data(ParamGridModel::MaxLengthRole).toInt();
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        return edit;
    }
    case ParamRowKind::Spin: {
        auto *spin = new QSpinBox(parent);
        spin->setObjectName(QStringLiteral("paramSpinEditor"));
        spin->setRange(index.data(ParamGridModel::SpinMinimumRole).toInt(),
                       index.data(ParamGridModel::SpinMaximumRole).toInt());
        // The value is taken when the installer confirms it, not at every step of the arrows.
        spin->setKeyboardTracking(false);
        return spin;
    }
    case ParamRowKind::List: {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("paramListEditor"));
        for (const QVariant &entry : index.data(ParamGridModel::ListEntriesRole).toList())
            combo->addItem(QString::number(entry.toInt()), entry.toInt());
        // A choice is written at once, as leaving the row would.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            // createEditor is const, so the lambda captures a const this; the signals need a
            // non-const sender.
            auto *self = const_cast<ParamValueDelegate *>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    case ParamRowKind::Label:
    case ParamRowKind::Hidden:
        break;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

namespace {

// What the editor showed when it opened: an editor left as it was writes nothing, even where it had
// to show something the row does not (a spin editor over a value that could not be read).
const char *const kShownAtStart = "kernoShownAtStart";

QString editorText(QWidget *editor)
{
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // interpretText first takes any digits that were typed but not yet confirmed, so the value
        // read is the one the user sees.
        spin->interpretText();
        return QString::number(spin->value());
    }
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->currentIndex() >= 0 ? combo->currentText() : QString();
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text();
    return {};
}

} // namespace

void ParamValueDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        spin->setValue(ParamEditRules::displayInteger(text).value_or(spin->minimum()));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(combo->findText(text));
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(text);
    else
        QStyledItemDelegate::setEditorData(editor, index);
    editor->setProperty(kShownAtStart, editorText(editor));
}

void ParamValueDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (!qobject_cast<QSpinBox *>(editor) && !qobject_cast<QComboBox *>(editor) && !qobject_cast<QLineEdit *>(editor)) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString text = editorText(editor);
    if (text == editor->property(kShownAtStart).toString())
        return;
    if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->currentIndex() < 0)
        return;
    model->setData(index, text, Qt::EditRole);
}

} // namespace kerno
