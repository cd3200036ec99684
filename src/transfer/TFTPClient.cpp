/*
 * Wraps one libcurl easy handle as an FTP client. Every call takes the lock, resets the handle,
 * builds a URL from escaped path parts, sets the shared options and performs one request. Connect
 * and ChangeDir perform a body-less request on a folder URL, which makes libcurl log in and walk
 * into that folder. Put feeds a caller-owned buffer through a read callback and lets Progress
 * abort it. Connect must succeed first, and after Disconnect the handle is gone, so Connect on the
 * same object then fails.
 */
#include "transfer/TFTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kerno {

namespace {

// A stalled server must not hold the worker for ever: a piece that moves less than one byte a second
// for this long fails.
constexpr long kStallSeconds = 30;

// curl_global_init must run once per process before any easy handle is made; call_once lets
// clients built on several threads share that one call.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Source
{
    const char *data;
    qint64 len;
    qint64 pos;
};

// Copies the smaller of libcurl's buffer and what is left; returning 0 ends the upload. Example:
// len 20480, pos 16384, buffer 16384 copies 4096, then the next call returns 0.
size_t readSource(char *buffer, size_t size, size_t count, void *user)
{
    auto *src = static_cast<Source *>(user);
    const qint64 n = std::min<qint64>(qint64(size * count), src->len - src->pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, src->data + src->pos, size_t(n));
    src->pos += n;
    return size_t(n);
}

// A non-zero return makes libcurl abort the request with CURLE_ABORTED_BY_CALLBACK; an empty
// Progress never aborts. ulnow counts the bytes of this request only.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    const auto *progress = static_cast<const TFTPClient::Progress *>(user);
    if (progress && *progress && !(*progress)(qint64(ulnow)))
        return 1;
    return 0;
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Percent-encodes the whole part, '/' included; a null result from libcurl becomes an empty part.
QByteArray escaped(CURL *curl, const QByteArray &part)
{
    char *e = curl_easy_escape(curl, part.constData(), int(part.size()));
    QByteArray result(e ? e : "");
    curl_free(e);
    return result;
}

} // namespace

TFTPClient::TFTPClient(QByteArray host, quint16 port, QByteArray user, QByteArray pass, int connectTimeoutMs)
    : m_host(std::move(host)), m_port(port), m_user(std::move(user)), m_pass(std::move(pass)),
      m_connectTimeoutMs(connectTimeoutMs)
{
    globalInit();
    m_curl = curl_easy_init();
}

TFTPClient::~TFTPClient()
{
    Disconnect();
    std::fill(m_pass.begin(), m_pass.end(), '\0');
}

QByteArray TFTPClient::url(const QStringList &dir, const QByteArray &name) const
{
    QByteArray host = m_host;
    // An IPv6 literal needs brackets so its colons are not read as the port separator.
    if (host.contains(':'))
        host = '[' + host + ']';
    // With no name the URL ends in '/', which libcurl treats as a folder to change into rather
    // than a file.
    QByteArray u = "ftp://" + host + ':' + QByteArray::number(m_port) + '/';
    for (const QString &part : dir)
        u += escaped(m_curl, part.toUtf8()) + '/';
    if (!name.isEmpty())
        u += escaped(m_curl, name);
    return u;
}

void TFTPClient::setCommon(const QByteArray &u)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    // Reset clears the previous request's options (upload, append, no-body, callbacks) but keeps
    // the open connection.
    curl_easy_reset(curl);
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_pass.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallSeconds);
    // With LOW_SPEED_TIME, under 1 byte a second for 30 s fails the request, as does a 30 s wait
    // for a server reply.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L); // passive; no CURLOPT_FTPPORT
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
}

QString TFTPClient::failure(int code) const
{
    const QString detail = QString::fromLocal8Bit(m_errorBuffer).trimmed();
    QString text = QString::fromLatin1(curl_easy_strerror(CURLcode(code)));
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(": ") + detail;
    return text;
}

Result<void> TFTPClient::Connect()
{
    std::lock_guard guard(m_lock);
    if (!m_curl)
        return Result<void>::failure(QStringLiteral("The FTP client could not be created."));
    setCommon(url({}, {}));
    // No body on the login folder: libcurl logs in, transfers nothing and keeps the connection in
    // the handle for the next calls.
    curl_easy_setopt(static_cast<CURL *>(m_curl), CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(static_cast<CURL *>(m_curl));
    if (rc != CURLE_OK)
        return Result<void>::failure(failure(rc));
    m_connected = true;
    return {};
}

bool TFTPClient::Connected() const
{
    std::lock_guard guard(m_lock);
    return m_connected;
}

void TFTPClient::Disconnect()
{
    std::lock_guard guard(m_lock);
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl)); // sends QUIT on the open connection
    m_curl = nullptr;
    m_connected = false;
}

Result<void> TFTPClient::ChangeDir(const QStringList &dir, bool create)
{
    std::lock_guard guard(m_lock);
    if (!m_connected || !m_curl)
        return Result<void>::failure(QStringLiteral("Not connected to the FTP server."));
    CURL *curl = static_cast<CURL *>(m_curl);
    setCommon(url(dir, {}));
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // Missing parts are created with MKD; this mode tries CWD again when MKD fails.
    if (create)
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        return Result<void>::failure(failure(rc));
    return {};
}

Result<void> TFTPClient::Put(const QStringList &dir, const QByteArray &name, const char *data, qint64 len,
                             bool append, const Progress &progress)
{
    std::lock_guard guard(m_lock);
    if (!m_connected || !m_curl)
        return Result<void>::failure(QStringLiteral("Not connected to the FTP server."));
    CURL *curl = static_cast<CURL *>(m_curl);
    Source src{data, len, 0};
    setCommon(url(dir, name));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Append sends APPE instead of STOR, so later pieces extend the file the first piece created.
    curl_easy_setopt(curl, CURLOPT_APPEND, append ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readSource);
    curl_easy_setopt(curl, CURLOPT_READDATA, &src);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(len));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<Progress *>(&progress));
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        return Result<void>::failure(failure(rc));
    curl_off_t sent = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    // Both libcurl's upload count and the read cursor must reach len, so a request that ended
    // early without an error still fails.
    if (qint64(sent) != len || src.pos != len)
        return Result<void>::failure(QStringLiteral("The FTP server took %1 of %2 bytes.").arg(qint64(sent)).arg(len));
    return {};
}

} // namespace kerno
