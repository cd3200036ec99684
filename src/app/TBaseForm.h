#pragma once

#include <QDialog>

namespace kerno {

// Base of every dialog. Once the dialog is fully built (when Qt polishes it, before it is first shown,
// so the derived class's overrides are in place) it calls ApplyLanguage and then ApplyGridRowHeight
// with the grid heights of AppSetting().
class TBaseForm : public QDialog
{
    Q_OBJECT

public:
    explicit TBaseForm(QWidget *parent = nullptr);

    // Relabels the dialog in the current label language; nothing to do in the base.
    virtual void ApplyLanguage() {}
    // Every grid table view the dialog owns (through nested frames too) gets these heights.
    virtual void ApplyGridRowHeight(int headerHeight, int rowHeight);

protected:
    bool event(QEvent *event) override;

private:
    bool m_created = false;
};

} // namespace kerno
