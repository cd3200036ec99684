/*
 * Shows the stored automatic-scan and grid-height values on two tabs and writes them back on OK.
 * The constructor loads the four values and records what each spin box actually showed, since a
 * spin box clips a stored value to its range. On OK, keptOrEdited stores the original value for
 * any spin box left unchanged, SaveSetting writes the file, and the dialog accepts even if saving
 * failed. Cancel only rejects, so the settings object is untouched.
 */
#include "app/dialogs/TSettingForm.h"

#include "app/MessageBoxes.h"
#include "app/TSetting.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kerno {

TSettingForm::TSettingForm(TSetting &setting, QWidget *parent) : TBaseForm(parent), m_setting(setting)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("Options"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("Pages"));

    auto *autoScanPage = new QWidget(m_pages);
    auto *autoScanLayout = new QVBoxLayout(autoScanPage);
    m_enableAutoScan = new QCheckBox(QStringLiteral("      Enable AutoScan"), autoScanPage);
    m_enableAutoScan->setObjectName(QStringLiteral("EnableAutoScan"));
    auto *intervalRow = new QHBoxLayout;
    auto *intervalLabel = new QLabel(QStringLiteral("Scan Interval"), autoScanPage);
    m_scanInterval = new QSpinBox(autoScanPage);
    m_scanInterval->setObjectName(QStringLiteral("ScanInterval"));
    // The scan interval is in minutes, from 1 to 30.
    m_scanInterval->setRange(1, 30);
    intervalLabel->setBuddy(m_scanInterval);
    intervalRow->addWidget(intervalLabel);
    intervalRow->addWidget(m_scanInterval);
    intervalRow->addWidget(new QLabel(QStringLiteral("Min"), autoScanPage));
    intervalRow->addStretch();
    autoScanLayout->addWidget(m_enableAutoScan);
    autoScanLayout->addLayout(intervalRow);
    autoScanLayout->addStretch();
    m_pages->addTab(autoScanPage, QStringLiteral("Auto Scan"));

    auto *gridPage = new QWidget(m_pages);
    auto *gridLayout = new QFormLayout(gridPage);
    m_headerHeight = new QSpinBox(gridPage);
    m_headerHeight->setObjectName(QStringLiteral("HeaderHeight"));
    // Both grid heights are limited to 25 to 30.
    m_headerHeight->setRange(25, 30);
    m_rowHeight = new QSpinBox(gridPage);
    m_rowHeight->setObjectName(QStringLiteral("DataRowHeight"));
    m_rowHeight->setRange(25, 30);
    gridLayout->addRow(QStringLiteral("Header Height"), m_headerHeight);
    gridLayout->addRow(QStringLiteral("Data Row Height"), m_rowHeight);
    m_pages->addTab(gridPage, QStringLiteral("Grid"));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);

    m_enableAutoScan->setChecked(m_setting.EnableAutoScan());
    m_scanInterval->setValue(m_setting.AutoScanInterval());
    m_headerHeight->setValue(m_setting.GridHeaderHeight());
    m_rowHeight->setValue(m_setting.GridRowHeight());
    // Taken after setValue, so these are the clipped values the user sees, not the stored ones.
    m_intervalAtOpen = m_scanInterval->value();
    m_headerAtOpen = m_headerHeight->value();
    m_rowAtOpen = m_rowHeight->value();
    // The interval can be edited only while automatic scanning is checked.
    updateIntervalEnabled();

    // clicked() fires on user clicks only, so the setChecked above did not need this connection.
    connect(m_enableAutoScan, &QCheckBox::clicked, this, &TSettingForm::updateIntervalEnabled);
    connect(m_ok, &QPushButton::clicked, this, &TSettingForm::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSettingForm::updateIntervalEnabled()
{
    m_scanInterval->setEnabled(m_enableAutoScan->isChecked());
}

int TSettingForm::keptOrEdited(const QSpinBox *edit, int shownAtOpen, int stored)
{
    // For example, a stored row height of 40 shows as 30. Left at 30, 40 is stored; changed to 29,
    // 29 is stored. Changed to 29 and back to 30, it is read as untouched and 40 stays.
    return edit->value() == shownAtOpen ? stored : edit->value();
}

void TSettingForm::onOk()
{
    // The check box has no clipped range, so its shown state is always stored.
    m_setting.setEnableAutoScan(m_enableAutoScan->isChecked());
    m_setting.setAutoScanInterval(keptOrEdited(m_scanInterval, m_intervalAtOpen, m_setting.AutoScanInterval()));
    m_setting.setGridHeaderHeight(keptOrEdited(m_headerHeight, m_headerAtOpen, m_setting.GridHeaderHeight()));
    m_setting.setGridRowHeight(keptOrEdited(m_rowHeight, m_rowAtOpen, m_setting.GridRowHeight()));
    const auto saved = m_setting.SaveSetting();
    // The values hold for this run either way; the installer learns they will not survive a restart.
    if (!saved)
        ShowError(saved.error());
    // The dialog accepts whether or not the save succeeded.
    accept();
}

} // namespace kerno
