/*
 * Runs a multicast proxy search, lists each answering proxy once in a grid, and closes with the
 * chosen proxy's login, number, serial and address. The first showing queues Search; Search opens
 * the discovery thread, empties the grid and starts a 200 ms single-shot timer whose startSearch
 * sends the search, starts the 100 ms check timer and shows the wait cursor. Replies reach
 * proxyReply through m_receiver only while m_searching is set. checkTimer ends the wait after
 * m_searchMs and re-enables the buttons. ConnectClicked prefers a typed address over the selected
 * row. Closing stops the search and closes the thread.
 */
#include "app/dialogs/TProxySearchForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/WaitCursor.h"
#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceType.h"
#include "proxy/TProxyInfo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kerno {

// m_receiver is declared before m_thread, so it is built first and destroyed after the thread that
// reports to it.
TProxySearchForm::TProxySearchForm(const TMulticastOptions &discovery, const QByteArray &factoryUser,
                                   const QByteArray &factoryPassword, quint16 proxyPort, QWidget *parent)
    : TBaseForm(parent),
      m_port(proxyPort),
      m_receiver([this](quint32, std::unique_ptr<TProxyInfo> info) {
          // Replies of a search that is over, or that arrive while the grid is being emptied, are
          // dropped with the reply object.
          if (m_searching && info)
              proxyReply(std::move(info));
      }),
      m_thread(std::make_unique<TMulticastThread>(discovery))
{
    setObjectName(QStringLiteral("ProxySearchForm"));
    setWindowTitle(QStringLiteral("Select a proxy"));
    // Replies of the thread are handed to m_receiver's lambda.
    m_thread->setMsgReceiver(&m_receiver);

    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("gridProxies"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("BD_RM_MS_Nbr"), QStringLiteral("IP Address"),
                                       QStringLiteral("Priority"), QStringLiteral("Linked"),
                                       QStringLiteral("Linked IP"), QStringLiteral("Device Type"),
                                       QStringLiteral("MFG_SN"), QStringLiteral("Cache Time"),
                                       QStringLiteral("Cache Count"), QStringLiteral("Remark")});
    // The Remark column is still filled for each row but never shown.
    m_grid->setColumnHidden(colRemark, true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // A double click means this row, whatever was typed as an address.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] {
        m_edAddress->clear();
        ConnectClicked();
    });

    m_edUser = new QLineEdit(toText(factoryUser), this);
    m_edUser->setObjectName(QStringLiteral("edUser"));
    m_edPassword = new QLineEdit(toText(factoryPassword), this);
    m_edPassword->setObjectName(QStringLiteral("edPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);
    m_edAddress = new QLineEdit(this);
    m_edAddress->setObjectName(QStringLiteral("edAddress"));
    m_edAddress->setPlaceholderText(QStringLiteral("Only for a proxy the search does not find"));
    m_edAddress->setAccessibleName(QStringLiteral("Proxy address"));
    m_edAddress->setClearButtonEnabled(true);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lblHint"));
    m_hint->setWordWrap(true);
    m_hint->setText(QStringLiteral(
        "No proxy answered the search. Check that this computer is on the proxy's network and that "
        "the proxy is powered, then search again; or type the proxy's address below."));
    m_hint->hide();

    m_btnSearch = new QPushButton(QStringLiteral("Search"), this);
    m_btnSearch->setObjectName(QStringLiteral("btnSearch"));
    m_btnConnect = new QPushButton(QStringLiteral("Connect"), this);
    m_btnConnect->setObjectName(QStringLiteral("btnConnect"));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnSearch, &QPushButton::clicked, this, &TProxySearchForm::Search);
    connect(m_btnConnect, &QPushButton::clicked, this, &TProxySearchForm::ConnectClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter anywhere in the dialog connects; searching again is a click (or Alt+S) away.
    m_btnConnect->setDefault(true);
    m_btnSearch->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    // The new captions carry the Alt+S and Alt+C mnemonics.
    m_btnSearch->setText(QStringLiteral("&Search"));
    m_btnConnect->setText(QStringLiteral("&Connect"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_hint);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("User Name"), m_edUser);
    form->addRow(QStringLiteral("Password"), m_edPassword);
    form->addRow(QStringLiteral("Proxy address"), m_edAddress);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnSearch);
    buttons->addWidget(m_btnConnect);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    // Wide enough for the grid's columns, but never wider or taller than the screen (large
    // scaling on a small screen); the grid scrolls instead.
    m_grid->setMinimumSize(200, 80);
    QSize wanted(900, 420);
    if (const QScreen *s = screen())
        wanted = wanted.boundedTo(s->availableGeometry().size() * 9 / 10);
    resize(wanted);

    // The check timer repeats every 100 ms; the start timer fires once, 200 ms after Search.
    m_checkTimer.setInterval(100);
    connect(&m_checkTimer, &QTimer::timeout, this, &TProxySearchForm::checkTimer);
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(200);
    connect(&m_startTimer, &QTimer::timeout, this, &TProxySearchForm::startSearch);
}

TProxySearchForm::~TProxySearchForm()
{
    // Covers a dialog that is destroyed without passing through done().
    stopSearch();
    m_thread->Close();
}

void TProxySearchForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // The dialog searches by itself once it is on screen.
    QMetaObject::invokeMethod(this, &TProxySearchForm::Search, Qt::QueuedConnection);
}

void TProxySearchForm::Search()
{
    // The thread is opened once and reused by later searches. When it cannot open, the buttons and
    // grid are left as they were.
    if (!m_thread->Opened() && !m_thread->Open()) {
        ShowError(QStringLiteral("Network error,Failed on start proxy search module!"));
        return;
    }
    // Cleared before the grid is emptied, so replies of an earlier search that arrive during the
    // 200 ms pause are dropped and the empty grid only fills with the new search.
    m_searching = false;
    m_btnSearch->setEnabled(false);
    m_btnConnect->setEnabled(false);
    m_hint->hide();
    m_grid->setRowCount(0);
    // A short pause before the search goes out, with the window painted and answering meanwhile.
    m_startTimer.start();
}

void TProxySearchForm::startSearch()
{
    m_searching = true;
    m_thread->StartProxySearch();
    m_elapsed.start();
    m_checkTimer.start();
    // At most one wait cursor is held; checkTimer or stopSearch releases it.
    if (!m_waitCursor)
        m_waitCursor = std::make_unique<WaitCursor>();
}

void TProxySearchForm::checkTimer()
{
    // With the default 2000 ms, the wait ends at the first 100 ms tick at or past 2 s.
    if (m_elapsed.elapsed() < m_searchMs)
        return;
    // Late replies of this search still join the grid; only the wait is over.
    m_btnSearch->setEnabled(true);
    m_btnConnect->setEnabled(true);
    m_checkTimer.stop();
    m_waitCursor.reset();
    // The hint appears only when no row arrived during the wait.
    m_hint->setVisible(m_grid->rowCount() == 0);
}

void TProxySearchForm::stopSearch()
{
    m_startTimer.stop();
    m_searching = false;
    m_checkTimer.stop();
    m_waitCursor.reset();
}

void TProxySearchForm::proxyReply(std::unique_ptr<TProxyInfo> info)
{
    // A reply without a number gets no row.
    if (info->BD_RM_MS_Nbr().isEmpty())
        return;
    const QString ip = toText(info->ProxyIP());
    // A second reply from an IP already listed is ignored, so the first reply's values stay. Each
    // row has an IP item, so item() is not null here.
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (m_grid->item(row, colIP)->text() == ip)
            return;
    }
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    // Items are selectable but not editable; the returned item lets the Linked cell get its check
    // box.
    auto set = [&](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_grid->setItem(row, column, item);
        return item;
    };
    set(colIP, ip);
    set(colPriority, QString::number(info->Priority()));
    set(colLinked, QString())->setCheckState(info->Linked() ? Qt::Checked : Qt::Unchecked);
    set(colLinkedIP, toText(info->LinkedIP()));
    set(colNumber, toText(info->BD_RM_MS_Nbr()));
    set(colDevType, toText(DeviceTypeToStr(info->DevType())));
    set(colMFG_SN, toText(info->MFG_SN()));
    set(colCacheTime, info->CacheTime());
    set(colCacheCount, QString::number(info->CacheCount()));
    set(colRemark, QString());
    // The first row becomes current, so Connect works without a click.
    if (row == 0)
        m_grid->setCurrentCell(0, colNumber);
    // A late reply after an empty wait also removes the hint.
    m_hint->hide();
}

void TProxySearchForm::ConnectClicked()
{
    // A typed address wins over any selected row.
    const QString typed = m_edAddress->text().trimmed();
    if (!typed.isEmpty()) {
        connectTyped(typed);
        return;
    }
    const int row = m_grid->currentRow();
    // currentRow() is -1 when no row is current, for example after an empty search.
    if (row < 0 || row >= m_grid->rowCount()) {
        ShowErrorAndAbort(QStringLiteral("Please select one proxy!"));
        return;
    }
    // A proxy that reports itself linked is refused.
    if (m_grid->item(row, colLinked)->checkState() == Qt::Checked) {
        ShowErrorAndAbort(QStringLiteral("This proxy is connected by other"));
        return;
    }
    if (m_edUser->text().trimmed().isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input proxy account!"));
        return;
    }
    if (m_edPassword->text().trimmed().isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input proxy password"));
        return;
    }
    // Only the checks trim; account and password are stored as typed, so " admin " keeps its
    // spaces.
    m_account = toBytes(m_edUser->text());
    m_password = toBytes(m_edPassword->text());
    m_number = toBytes(m_grid->item(row, colNumber)->text());
    m_serial = toBytes(m_grid->item(row, colMFG_SN)->text());
    m_proxyIP = toBytes(m_grid->item(row, colIP)->text());
    // accept() ends in done(), which stops the search and closes the thread.
    accept();
}

void TProxySearchForm::connectTyped(const QString &address)
{
    if (!isValidIPv4(address)) {
        ShowErrorAndAbort(QStringLiteral("Please input the proxy's IP address, such as 192.168.1.50"));
        return;
    }
    if (m_edUser->text().trimmed().isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input proxy account!"));
        return;
    }
    if (m_edPassword->text().trimmed().isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input proxy password"));
        return;
    }
    m_account = toBytes(m_edUser->text());
    m_password = toBytes(m_edPassword->text());
    // Not seen by the search: neither its number nor its serial is known.
    m_number.clear();
    m_serial.clear();
    // Spaces are removed from the stored address; the check above ran on the trimmed text.
    m_proxyIP = toBytes(QString(address).remove(QLatin1Char(' ')));
    accept();
}

void TProxySearchForm::done(int result)
{
    // Every way of closing passes through done(), so the timers stop and the thread closes before
    // the dialog leaves.
    stopSearch();
    m_thread->Close();
    TBaseForm::done(result);
}

} // namespace kerno
