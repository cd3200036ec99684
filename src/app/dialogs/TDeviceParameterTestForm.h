#pragma once

#include "app/TBaseForm.h"

#include <memory>

class QLineEdit;
class QPushButton;

namespace kerno {

class TDevice;
class TSessionService;

// "Parameter Test Form": reads or writes any one parameter of a device by its ID. The exchange runs
// through the session service; Read and Write wait for it without holding up the window.
class TDeviceParameterTestForm : public TBaseForm
{
    Q_OBJECT

public:
    // service must outlive the dialog.
    TDeviceParameterTestForm(TSessionService &service, std::unique_ptr<TDevice> device, QWidget *parent = nullptr);
    ~TDeviceParameterTestForm() override;

    bool isBusy() const { return m_busy; }

    QLineEdit *idEdit() const { return m_edID; }
    QLineEdit *valueEdit() const { return m_edValue; }
    QLineEdit *tipEdit() const { return m_edTip; }
    QPushButton *readButton() const { return m_btnRead; }
    QPushButton *writeButton() const { return m_btnWrite; }
    QPushButton *closeButton() const { return m_btnClose; }

private:
    void readClicked();
    void writeClicked();
    bool checkConnected();
    void setBusy(bool busy);

    TSessionService &m_service;
    std::shared_ptr<const TDevice> m_device;
    bool m_busy = false;

    QLineEdit *m_edID = nullptr;
    QLineEdit *m_edValue = nullptr;
    QLineEdit *m_edTip = nullptr;
    QPushButton *m_btnRead = nullptr;
    QPushButton *m_btnWrite = nullptr;
    QPushButton *m_btnClose = nullptr;
};

// Opens the "Parameter Test Form" for a copy of a device, modally (the device test page calls it).
// Without a proxy session it only says "The proxy is disconnected!".
void OpenDeviceParameterTestForm(TSessionService &service, std::unique_ptr<TDevice> device, QWidget *parent);

} // namespace kerno
