#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kerno {

// "Select Custom Resource File": a custom resource package and the device model it is for, for the
// custom resource list of a download set. OK only with a file chosen.
class TCusResourceFileSelForm : public TBaseForm
{
    Q_OBJECT

public:
    static QString filter() { return QStringLiteral("Custom Resource File(.*.zip)|*.zip|All File|*.*"); }

    explicit TCusResourceFileSelForm(QWidget *parent = nullptr);

    QByteArray GetModelType() const;
    QString GetResourceFileName() const;

    QComboBox *modelChooser() const { return m_cbModel; }
    QLineEdit *fileField() const { return m_edFile; }
    QToolButton *browseButton() const { return m_btnBrowse; }
    QPushButton *okButton() const { return m_btnOK; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void browse();
    void okClicked();

    QComboBox *m_cbModel = nullptr;
    QLineEdit *m_edFile = nullptr;
    QToolButton *m_btnBrowse = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
