#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kerno {

// "Select Firmware": a device model and a firmware package for it, for the firmware list of a
// download set. OK only with a file chosen.
class TFirmwareSelectForm : public TBaseForm
{
    Q_OBJECT

public:
    static QString filter() { return QStringLiteral("Firmware File(*.zip)|*.zip|All File|*.*"); }

    explicit TFirmwareSelectForm(QWidget *parent = nullptr);

    QByteArray GetModelType() const;
    QString GetFirmwareFileName() const;

    QComboBox *modelChooser() const { return m_cbModel; }
    QLineEdit *fileField() const { return m_edFirmware; }
    QToolButton *browseButton() const { return m_btnBrowse; }
    QPushButton *okButton() const { return m_btnOK; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void browse();
    void okClicked();

    QComboBox *m_cbModel = nullptr;
    QLineEdit *m_edFirmware = nullptr;
    QToolButton *m_btnBrowse = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
