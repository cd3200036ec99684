/*
 * Provides a small test dialog that reads or writes a single device parameter, chosen by its
 * resource ID, through the session service. Each button click hands TSessionService::Run the form
 * as context, a function that gets the proxy and builds a TestReply, and a handler that shows that
 * reply in the Value and Tip fields. setBusy keeps both buttons disabled between the request and
 * its reply, so only one request is in flight at a time. OpenDeviceParameterTestForm checks for a
 * session and a device before running the dialog modally.
 */
#include "app/dialogs/TDeviceParameterTestForm.h"

#include "app/MessageBoxes.h"
#include "common/Text.h"
#include "ops/TSessionService.h"
#include "params/ParamEditRules.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kerno {

namespace {

QString disconnectedText()
{
    return QStringLiteral("The proxy is disconnected!");
}

// Carries the result of one request from the proxy function to the reply handler: whether the call
// succeeded and the bytes it returned.
struct TestReply
{
    bool ok = false;
    QByteArray value;
};

} // namespace

TDeviceParameterTestForm::TDeviceParameterTestForm(TSessionService &service, std::unique_ptr<TDevice> device,
                                                   QWidget *parent)
    : TBaseForm(parent), m_service(service), m_device(std::move(device))
{
    setObjectName(QStringLiteral("DeviceParameterTestForm"));
    setWindowTitle(QStringLiteral("Parameter Test Form"));

    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    m_edID = edit("edID");
    m_edValue = edit("edValue");
    m_edTip = edit("edTip");
    m_edTip->setReadOnly(true);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Res ID"), m_edID);
    form->addRow(QStringLiteral("Value"), m_edValue);
    form->addRow(QStringLiteral("Tip"), m_edTip);

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_btnRead = button("btnRead", QStringLiteral("Read"));
    m_btnWrite = button("btnWrite", QStringLiteral("Write"));
    m_btnClose = button("btnClose", QStringLiteral("Close"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnRead);
    buttons->addWidget(m_btnWrite);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(m_btnRead, &QPushButton::clicked, this, &TDeviceParameterTestForm::readClicked);
    connect(m_btnWrite, &QPushButton::clicked, this, &TDeviceParameterTestForm::writeClicked);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TDeviceParameterTestForm::~TDeviceParameterTestForm() = default;

bool TDeviceParameterTestForm::checkConnected()
{
    if (m_service.isConnected())
        return true;
    ShowErrorAndAbort(disconnectedText());
    return false;
}

void TDeviceParameterTestForm::setBusy(bool busy)
{
    // m_busy also guards the click handlers, on top of the disabled buttons, so a click that
    // arrives anyway starts no second request.
    m_busy = busy;
    m_btnRead->setEnabled(!busy);
    m_btnWrite->setEnabled(!busy);
}

void TDeviceParameterTestForm::readClicked()
{
    const QByteArray id = toBytes(m_edID->text().trimmed());
    // An empty ID, blank after trimming, or a request already in flight makes the click do nothing
    // at all, without any message.
    if (id.isEmpty() || m_busy)
        return;
    if (!checkConnected())
        return;
    setBusy(true);
    m_service.Run(
        this,
        [device = m_device, id](TNetProxy *proxy) {
            TestReply reply;
            // A null proxy counts as a failed read, just like a false result from ReadParam.
            reply.ok = proxy && proxy->ReadParam(*device, id, reply.value);
            return reply;
        },
        [this](TestReply reply) {
            setBusy(false);
            if (reply.ok) {
                m_edValue->setText(toText(reply.value));
                m_edTip->setText(QStringLiteral("Read succeed"));
            } else {
                // On failure the Value field is cleared, so no stale value is left next to "Read
                // failed".
                m_edValue->clear();
                m_edTip->setText(QStringLiteral("Read failed"));
            }
        });
}

void TDeviceParameterTestForm::writeClicked()
{
    const QByteArray id = toBytes(m_edID->text().trimmed());
    if (id.isEmpty() || m_busy)
        return;
    if (!checkConnected())
        return;
    // Unlike the ID, the value is sent untrimmed, exactly as typed.
    const QByteArray value = toBytes(m_edValue->text());
    setBusy(true);
    m_service.Run(
        this,
        [device = m_device, id, value](TNetProxy *proxy) {
            TestReply reply;
            reply.ok = proxy && proxy->WriteParam(*device, id, value, reply.value);
            return reply;
        },
        [this, value](TestReply reply) {
            setBusy(false);
            if (!reply.ok) {
                m_edTip->setText(QStringLiteral("Write failed"));
                return;
            }
            m_edTip->setText(QStringLiteral("Write succeed"));
            // When the written value is the restore-default marker, the field shows the value the
            // proxy returned in its reply; any other written value stays as typed.
            if (value == toBytes(ParamEditRules::restoreDefaultValue()))
                m_edValue->setText(toText(reply.value));
        });
}

void OpenDeviceParameterTestForm(TSessionService &service, std::unique_ptr<TDevice> device, QWidget *parent)
{
    // Without a session or with a null device only the disconnected message is shown, and no
    // dialog is opened.
    if (!service.isConnected() || !device) {
        ShowError(disconnectedText());
        return;
    }
    TDeviceParameterTestForm form(service, std::move(device), parent);
    form.exec();
}

} // namespace kerno
