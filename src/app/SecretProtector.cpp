/*
 * Seals and opens short secrets under a 32-byte key. protect builds a secretbox envelope and
 * Base64-encodes it. unprotect decodes the Base64, dispatches on the three-byte mark to
 * openSealed, or to openHmac for the older format, and gives nothing on any failed check. isValid
 * gates both directions on the key length and on a one-time libsodium initialisation. isEnvelope
 * needs no key: it checks only the mark and the minimum size.
 */
#include "app/SecretProtector.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <sodium.h>

namespace kerno {

namespace {

const QByteArray SealedMark = QByteArrayLiteral("KP2");
// The mark plus the 24-byte nonce puts the secretbox output at offset 27. SealedMin adds the
// 16-byte Poly1305 tag, so 43 bytes is the envelope of an empty secret.
constexpr qsizetype SealedHead = 3 + crypto_secretbox_NONCEBYTES;
constexpr qsizetype SealedMin = SealedHead + crypto_secretbox_MACBYTES;

const QByteArray HmacMark = QByteArrayLiteral("KP1");
constexpr qsizetype HmacNonceSize = 16;
constexpr qsizetype HmacTagSize = 32;
// 3 + 16 + 32 = 51 bytes: the smallest envelope of the older format, one with no cipher bytes.
constexpr qsizetype HmacMin = 3 + HmacNonceSize + HmacTagSize;

static_assert(SecretProtector::KeySize == crypto_secretbox_KEYBYTES);

bool sodiumReady()
{
    // Safe to call from any thread and more than once; fails only when no entropy source opens.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeBase64(const QByteArray &value)
{
    // A character outside the Base64 alphabet aborts the decoding instead of being skipped; the
    // result then tests false.
    auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

} // namespace

SecretProtector::SecretProtector(QByteArray key) : m_key(std::move(key)) {}

bool SecretProtector::isValid() const
{
    return m_key.size() == KeySize && sodiumReady();
}

bool SecretProtector::isEnvelope(const QByteArray &value)
{
    const std::optional<QByteArray> envelope = decodeBase64(value);
    if (!envelope)
        return false;
    return (envelope->startsWith(SealedMark) && envelope->size() >= SealedMin)
           || (envelope->startsWith(HmacMark) && envelope->size() >= HmacMin);
}

QByteArray SecretProtector::protect(const QByteArray &plain) const
{
    if (plain.isEmpty() || !isValid())
        return {};
    // The size is mark, nonce, tag and cipher. A 5-byte secret gives 43 + 5 = 48 bytes, which is
    // 64 characters of Base64.
    QByteArray envelope(SealedMin + plain.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(envelope.data());
    std::copy(SealedMark.cbegin(), SealedMark.cend(), envelope.begin());
    unsigned char *nonce = out + SealedMark.size();
    // Each call draws a fresh random nonce, so sealing the same secret twice gives two different
    // envelopes.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // Writes the tag followed by the cipher text, starting right after the nonce at offset
    // SealedHead.
    crypto_secretbox_easy(out + SealedHead, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(m_key.constData()));
    return envelope.toBase64();
}

std::optional<QByteArray> SecretProtector::unprotect(const QByteArray &value) const
{
    if (!isValid())
        return std::nullopt;
    const std::optional<QByteArray> envelope = decodeBase64(value);
    if (!envelope)
        return std::nullopt;
    if (envelope->startsWith(SealedMark))
        return openSealed(*envelope);
    if (envelope->startsWith(HmacMark))
        return openHmac(*envelope);
    return std::nullopt;
}

std::optional<QByteArray> SecretProtector::openSealed(const QByteArray &envelope) const
{
    if (envelope.size() < SealedMin)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(envelope.constData());
    // For a 48-byte envelope the box is 21 bytes and the secret 5. The size check above keeps the
    // secret's length at zero or more.
    const qsizetype boxSize = envelope.size() - SealedHead;
    QByteArray plain(boxSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // A nonzero return means the tag did not verify, because the key is wrong or bytes were
    // changed. The buffer is then dropped.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), in + SealedHead,
                                   static_cast<unsigned long long>(boxSize), in + SealedMark.size(),
                                   reinterpret_cast<const unsigned char *>(m_key.constData()))
        != 0)
        return std::nullopt;
    return plain;
}

// The format written before the passwords were sealed with secretbox; read only.
std::optional<QByteArray> SecretProtector::openHmac(const QByteArray &envelope) const
{
    if (envelope.size() < HmacMin)
        return std::nullopt;
    // The tag covers the mark, the nonce and the cipher. The MAC key is itself an HMAC-SHA256 of a
    // fixed label under the user key, and sodium_memcmp compares in constant time.
    const QByteArray signedPart = envelope.first(envelope.size() - HmacTagSize);
    const QByteArray tag = envelope.last(HmacTagSize);
    const QByteArray expected = hmac(hmac(m_key, QByteArrayLiteral("kerno-mac")), signedPart);
    if (sodium_memcmp(tag.constData(), expected.constData(), size_t(HmacTagSize)) != 0)
        return std::nullopt;
    const QByteArray nonce = envelope.mid(HmacMark.size(), HmacNonceSize);
    const QByteArray cipher = signedPart.mid(HmacMark.size() + HmacNonceSize);
    // The keystream has its own derived key, made under a different label from the MAC key.
    const QByteArray encKey = hmac(m_key, QByteArrayLiteral("kerno-enc"));
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    QByteArray block;
    for (qsizetype i = 0; i < cipher.size(); ++i) {
        // Each 32-byte keystream block is the HMAC of the nonce followed by the block counter in
        // big-endian order. For example, cipher byte 40 uses block 1 at offset 8.
        if (i % 32 == 0) {
            const quint32 counter = quint32(i / 32);
            QByteArray input = nonce;
            input.append(char(counter >> 24)).append(char(counter >> 16)).append(char(counter >> 8)).append(char(counter));
            block = hmac(encKey, input);
        }
        plain[i] = char(cipher[i] ^ block[i % 32]);
    }
    return plain;
}

} // namespace kerno
