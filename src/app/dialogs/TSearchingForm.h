#pragma once

#include "app/TBaseForm.h"
#include "app/QueuedReceivers.h"
#include "proxy/TMulticastThread.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace kerno {

class TProxyInfo;
class WaitCursor;

// Base of the two searching dialogs without buttons: a label, an activity indicator, a discovery
// thread of its own and a 10 ms check timer. On the first showing it opens the thread and starts a
// search without a filter; when the thread cannot open it says so and closes (not OK) without
// searching. Every way of closing stops the search first and frees the thread.
//
// Replies arrive on the user-interface thread through a queued receiver; a reply that arrives after
// the search stopped is dropped.
class TSearchingForm : public TBaseForm
{
    Q_OBJECT

public:
    TSearchingForm(const TMulticastOptions &discovery, const QString &caption, const QString &label,
                   QWidget *parent = nullptr);
    ~TSearchingForm() override;

    void done(int result) override;
    bool searching() const { return m_searching; }
    // The limit of the search in milliseconds (tests shorten it).
    void setSearchTimeoutMs(int ms) { m_timeoutMs = ms; }
    int searchTimeoutMs() const { return m_timeoutMs; }

protected:
    void showEvent(QShowEvent *event) override;
    void stopSearch();
    qint64 elapsedMs() const { return m_elapsed.elapsed(); }

    // A reply while searching; the dialog owns it.
    virtual void proxyReply(std::unique_ptr<TProxyInfo> info) = 0;
    virtual void checkTimer() = 0;

private:
    void startSearch();

    int m_timeoutMs = 0;
    bool m_started = false;
    bool m_searching = false;
    QLabel *m_label = nullptr;
    QProgressBar *m_indicator = nullptr;
    QTimer m_checkTimer;
    QElapsedTimer m_elapsed;
    std::unique_ptr<WaitCursor> m_waitCursor;
    TMulticastOptions m_discoveryOptions;
    // The receiver outlives the thread that reports to it.
    QueuedProxySearchReceiver m_receiver;
    std::unique_ptr<TMulticastThread> m_thread;
};

} // namespace kerno
