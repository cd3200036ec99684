#include "app/SecretProtector.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace kerno {

namespace {

const QByteArray Magic = QByteArrayLiteral("KP1");

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// Constant time, so that a forged envelope learns nothing from how long the check took.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

SecretProtector::SecretProtector(QByteArray key) : m_key(std::move(key)) {}

QByteArray SecretProtector::keystream(const QByteArray &nonce, qsizetype length) const
{
    const QByteArray encKey = hmac(m_key, QByteArrayLiteral("kerno-enc"));
    QByteArray stream;
    stream.reserve(length + 32);
    for (quint32 block = 0; stream.size() < length; ++block) {
        QByteArray input = nonce;
        input.append(static_cast<char>(block >> 24)).append(static_cast<char>(block >> 16));
        input.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
        stream += hmac(encKey, input);
    }
    stream.truncate(length);
    return stream;
}

QByteArray SecretProtector::protect(const QByteArray &plain) const
{
    if (plain.isEmpty() || !isValid())
        return {};
    QByteArray nonce(NonceSize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(nonce.data()),
                                         reinterpret_cast<quint32 *>(nonce.data() + NonceSize));
    const QByteArray stream = keystream(nonce, plain.size());
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        cipher[i] = static_cast<char>(plain[i] ^ stream[i]);
    QByteArray envelope = Magic + nonce + cipher;
    envelope += hmac(hmac(m_key, QByteArrayLiteral("kerno-mac")), envelope);
    return envelope.toBase64();
}

std::optional<QByteArray> SecretProtector::unprotect(const QByteArray &value) const
{
    if (!isValid())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &envelope = decoded.decoded;
    const qsizetype headSize = Magic.size() + NonceSize;
    if (envelope.size() < headSize + MacSize || !envelope.startsWith(Magic))
        return std::nullopt;
    const QByteArray signedPart = envelope.first(envelope.size() - MacSize);
    const QByteArray mac = envelope.last(MacSize);
    if (!sameBytes(mac, hmac(hmac(m_key, QByteArrayLiteral("kerno-mac")), signedPart)))
        return std::nullopt;
    const QByteArray nonce = envelope.mid(Magic.size(), NonceSize);
    const QByteArray cipher = signedPart.mid(headSize);
    const QByteArray stream = keystream(nonce, cipher.size());
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < cipher.size(); ++i)
        plain[i] = static_cast<char>(cipher[i] ^ stream[i]);
    return plain;
}

} // namespace kerno
