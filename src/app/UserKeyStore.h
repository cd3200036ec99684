#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

namespace kerno {

// The per-user key that protects the remembered passwords (SecretProtector). It lives in the
// desktop's secret service (through QtKeychain); where no secret service answers (a headless machine,
// CI) it lives in a key file in the user's configuration folder that only its owner may read (0600).
// The key is made once from the system's random source and then reused, so passwords saved in one run
// unprotect in the next. A key file already present wins over the secret service, so a user who once
// ran without a secret service keeps the key the file holds.
//
// Runs on the user-interface thread: the secret service is asked with a local event loop.
class UserKeyStore
{
public:
    enum class Source { None, SecretService, KeyFile };

    struct Options
    {
        bool useSecretService = true;
        QString keyFile;              // empty: defaultKeyFile()
        QString service = QStringLiteral("Kerno-Device");
        int secretServiceTimeoutMs = 5000;
    };

    UserKeyStore();
    explicit UserKeyStore(Options options);

    // The key (SecretProtector::KeySize bytes), made on first demand; a failure names the reason
    // (no secret service and the key file cannot be read or written).
    Result<QByteArray> key();
    Source source() const { return m_source; }
    QString keyFile() const;

    // "<user configuration folder>/Kerno-Device/user.key".
    static QString defaultKeyFile();
    // Options from the environment: KERNO_NO_KEYCHAIN=1 skips the secret service.
    static Options optionsFromEnvironment();

private:
    enum class KeychainRead { Found, Missing, Unavailable };
    KeychainRead readKeychain(QByteArray &key) const;
    bool writeKeychain(const QByteArray &key) const;
    Result<QByteArray> readKeyFile() const;
    Result<QByteArray> createKeyFile() const;

    Options m_options;
    QByteArray m_key;
    Source m_source = Source::None;
};

} // namespace kerno
