#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kerno {

class TSetting;

// "Select connect option": the last proxy, an automatic LAN search, a manual LAN search or a cloud
// proxy, with the LAN login. Result: Option() 1 to 4 after OK (0 otherwise), the trimmed user name
// and password. Reads the remembered connection once, when created.
class TSelectConnectOptionForm : public TBaseForm
{
    Q_OBJECT

public:
    TSelectConnectOptionForm(const TSetting &setting, const QByteArray &factoryUser,
                             const QByteArray &factoryPassword, QWidget *parent = nullptr);

    int Option() const { return m_option; }
    QByteArray UserName() const;
    QByteArray Password() const;

    // Whether the remembered connection is complete enough to be used again.
    static bool lastConnectionUsable(const TSetting &setting);

private:
    void optionClicked();
    void okClicked();

    QRadioButton *m_rbLast = nullptr;
    QRadioButton *m_rbAuto = nullptr;
    QRadioButton *m_rbManual = nullptr;
    QRadioButton *m_rbCloud = nullptr;
    QLineEdit *m_edUser = nullptr;
    QLineEdit *m_edPassword = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
    int m_option = 0;
};

} // namespace kerno
