/*
 * A base dialog with a label and an activity bar that runs one multicast search while it is shown
 * and leaves the replies and the timing to a subclass. The first showing queues startSearch.
 * startSearch builds a new thread, opens it, turns the bar busy and starts the 10 ms timer, which
 * calls the subclass's checkTimer while searching. Replies go to the subclass's proxyReply only
 * while m_searching is set. stopSearch undoes each step, and both done() and the destructor call
 * it.
 */
#include "app/dialogs/TSearchingForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/WaitCursor.h"
#include "proxy/TProxyInfo.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kerno {

TSearchingForm::TSearchingForm(const TMulticastOptions &discovery, const QString &caption, const QString &label,
                               QWidget *parent)
    : TBaseForm(parent),
      m_discoveryOptions(discovery),
      m_receiver([this](quint32, std::unique_ptr<TProxyInfo> info) {
          if (m_searching && info)
              proxyReply(std::move(info));
      })
{
    setWindowTitle(caption);
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("lbSearch"));
    m_indicator = new QProgressBar(this);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_indicator->setTextVisible(false);
    // The range 0 to 1 draws an idle bar; 0 to 0 turns it into a busy indicator.
    m_indicator->setRange(0, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_indicator);
    setMinimumWidth(320);

    m_checkTimer.setInterval(10);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        if (m_searching)
            checkTimer();
    });
}

TSearchingForm::~TSearchingForm()
{
    stopSearch();
}

void TSearchingForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Queued, so the dialog is on screen before the search starts.
    QMetaObject::invokeMethod(this, &TSearchingForm::startSearch, Qt::QueuedConnection);
}

void TSearchingForm::startSearch()
{
    // A dialog hidden before the queued call runs does not search.
    if (!isVisible())
        return;
    m_thread = std::make_unique<TMulticastThread>(m_discoveryOptions);
    m_thread->setMsgReceiver(&m_receiver);
    if (!m_thread->Open()) {
        m_thread.reset();
        ShowError(QStringLiteral("Network error,Failed on start proxy search module!"));
        QDialog::done(QDialog::Rejected);
        return;
    }
    m_indicator->setRange(0, 0);
    m_searching = true;
    m_thread->StartProxySearch();
    m_elapsed.start();
    m_checkTimer.start();
    m_waitCursor = std::make_unique<WaitCursor>();
}

void TSearchingForm::stopSearch()
{
    m_searching = false;
    m_indicator->setRange(0, 1);
    m_checkTimer.stop();
    // The thread is null when the search never started or the open failed.
    if (m_thread) {
        m_thread->Close();
        m_thread.reset();
    }
    m_waitCursor.reset();
}

void TSearchingForm::done(int result)
{
    stopSearch();
    TBaseForm::done(result);
}

} // namespace kerno
