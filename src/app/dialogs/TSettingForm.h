#pragma once

#include "app/TBaseForm.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kerno {

class TSetting;

// The "Options" dialog: automatic scanning and grid heights. OK stores the four values into the
// settings and saves the file; Cancel changes nothing.
class TSettingForm : public TBaseForm
{
    Q_OBJECT

public:
    // setting is a back reference (in the application AppSetting()); it must outlive the dialog.
    explicit TSettingForm(TSetting &setting, QWidget *parent = nullptr);

    QCheckBox *enableAutoScan() const { return m_enableAutoScan; }
    QSpinBox *scanInterval() const { return m_scanInterval; }
    QSpinBox *headerHeight() const { return m_headerHeight; }
    QSpinBox *rowHeight() const { return m_rowHeight; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QTabWidget *pages() const { return m_pages; }

private:
    void onOk();
    void updateIntervalEnabled();
    // The value to store: an edit the user left as it was opened keeps the stored value, even one
    // outside the edit's range that the edit could only show clipped.
    static int keptOrEdited(const QSpinBox *edit, int shownAtOpen, int stored);

    TSetting &m_setting;
    QCheckBox *m_enableAutoScan = nullptr;
    QSpinBox *m_scanInterval = nullptr;
    QSpinBox *m_headerHeight = nullptr;
    QSpinBox *m_rowHeight = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QTabWidget *m_pages = nullptr;
    int m_intervalAtOpen = 0;
    int m_headerAtOpen = 0;
    int m_rowAtOpen = 0;
};

} // namespace kerno
