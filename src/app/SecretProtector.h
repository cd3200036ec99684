#pragma once

#include <QByteArray>

#include <optional>

namespace kerno {

// Protects a short secret (a remembered password) with a per-user key so that the settings file never
// holds it in clear. Qt has no block cipher, so the scheme is built from HMAC-SHA256 alone:
//   encKey = HMAC(key, "kerno-enc"), macKey = HMAC(key, "kerno-mac")
//   keystream block i = HMAC(encKey, nonce || i as 4 bytes big-endian), XORed with the plain text
//   envelope = "KP1" || nonce (16 random bytes) || cipher text || HMAC(macKey, "KP1" || nonce || cipher)
// The envelope is handed out as Base64. A value that was not made with this key (tampered, another
// user's, or a plain password from an old file) fails the MAC and unprotect() gives nothing.
class SecretProtector
{
public:
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 16;
    static constexpr int MacSize = 32;

    // key: KeySize bytes of the per-user key (UserKeyStore). A key of another size protects nothing:
    // protect() and unprotect() then fail.
    explicit SecretProtector(QByteArray key);

    bool isValid() const { return m_key.size() == KeySize; }

    // Base64 of the envelope; empty for an empty secret (nothing to protect) or without a valid key.
    QByteArray protect(const QByteArray &plain) const;
    // The secret, or nothing when value is not Base64 of an envelope made with this key.
    std::optional<QByteArray> unprotect(const QByteArray &value) const;

private:
    QByteArray keystream(const QByteArray &nonce, qsizetype length) const;

    QByteArray m_key;
};

} // namespace kerno
