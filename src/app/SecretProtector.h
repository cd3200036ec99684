#pragma once

#include <QByteArray>

#include <optional>

namespace kerno {

// Protects a short secret (a remembered password) with a per-user key so that the settings file never
// holds it in clear. The secret is sealed with libsodium's secretbox (XSalsa20 and Poly1305) under the
// key itself:
//   envelope = "KP2" || nonce (24 random bytes) || secretbox(secret)
// handed out as Base64. Envelopes of the earlier format are still opened, so that remembered
// passwords survive an update; they are sealed anew (in the format above) at the next save:
//   "KP1" || nonce (16 bytes) || secret XOR HMAC-SHA256 keystream || HMAC-SHA256 tag (32 bytes)
// A value that fails its check (tampered, another user's, made with a lost key) opens to nothing.
class SecretProtector
{
public:
    static constexpr int KeySize = 32;

    // key: KeySize bytes of the per-user key (UserKeyStore). A key of another size protects nothing:
    // protect() and unprotect() then fail.
    explicit SecretProtector(QByteArray key);

    bool isValid() const;

    // Base64 of the envelope; empty for an empty secret (nothing to protect) or without a valid key.
    QByteArray protect(const QByteArray &plain) const;
    // The secret, or nothing when value is not Base64 of an envelope made with this key.
    std::optional<QByteArray> unprotect(const QByteArray &value) const;

    // Whether value carries the mark of an envelope of either format (Base64 of a mark and at least
    // the envelope's fixed part): such a value is never a password written in clear, whether or not
    // it opens.
    static bool isEnvelope(const QByteArray &value);

private:
    std::optional<QByteArray> openSealed(const QByteArray &envelope) const;
    std::optional<QByteArray> openHmac(const QByteArray &envelope) const;

    QByteArray m_key;
};

} // namespace kerno
