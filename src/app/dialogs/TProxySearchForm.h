#pragma once

#include "app/TBaseForm.h"
#include "app/QueuedReceivers.h"
#include "proxy/TMulticastThread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kerno {

class TProxyInfo;
class WaitCursor;

// "Select a proxy": searches the LAN (at the first showing and on "Search"), lists each answering
// proxy once, and lets the user pick one and give the login. OK with the user name and password as
// typed and the number, serial and address of the chosen row; the port is the LAN proxy port. A
// proxy the search cannot see (another subnet, multicast blocked) is reached by typing its address:
// OK then carries that address with an empty number and serial. When a search finds nothing, a hint
// says what to try. Enter connects.
class TProxySearchForm : public TBaseForm
{
    Q_OBJECT

public:
    enum Column { colNumber, colIP, colPriority, colLinked, colLinkedIP, colDevType, colMFG_SN, colCacheTime,
                  colCacheCount, colRemark, ColumnCount };
    static constexpr int DefaultSearchMs = 2000;

    TProxySearchForm(const TMulticastOptions &discovery, const QByteArray &factoryUser,
                     const QByteArray &factoryPassword, quint16 proxyPort = 8900, QWidget *parent = nullptr);
    ~TProxySearchForm() override;

    const QByteArray &Account() const { return m_account; }
    const QByteArray &Password() const { return m_password; }
    const QByteArray &BD_RM_MS_Nbr() const { return m_number; }
    const QByteArray &MFG_SN() const { return m_serial; }
    const QByteArray &ProxyIP() const { return m_proxyIP; }
    quint16 ProxyPort() const { return m_port; }

    QTableWidget *grid() const { return m_grid; }
    // The hint shown when a search found no proxy; hidden otherwise.
    QLabel *hint() const { return m_hint; }
    void setSearchMs(int ms) { m_searchMs = ms; }
    bool searching() const { return m_searching; }

    void done(int result) override;

public slots:
    void Search();
    void ConnectClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void proxyReply(std::unique_ptr<TProxyInfo> info);
    void checkTimer();
    void stopSearch();
    void connectTyped(const QString &address);
    // The search itself, 200 ms after "Search".
    void startSearch();

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_edUser = nullptr;
    QLineEdit *m_edPassword = nullptr;
    QLineEdit *m_edAddress = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_btnSearch = nullptr;
    QPushButton *m_btnConnect = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QTimer m_checkTimer;
    QTimer m_startTimer;
    QElapsedTimer m_elapsed;
    std::unique_ptr<WaitCursor> m_waitCursor;
    int m_searchMs = DefaultSearchMs;
    bool m_started = false;
    bool m_searching = false;
    quint16 m_port;
    QByteArray m_account;
    QByteArray m_password;
    QByteArray m_number;
    QByteArray m_serial;
    QByteArray m_proxyIP;
    // The receiver outlives the thread that reports to it.
    QueuedProxySearchReceiver m_receiver;
    std::unique_ptr<TMulticastThread> m_thread;
};

} // namespace kerno
