/*
 * Obtains the per-user key that TSetting seals passwords with, either from the system secret
 * service through QtKeychain or from a Base64 key file, and creates one when neither holds a key.
 * key() tries the sources in a fixed order and caches the first success together with its source,
 * so later calls touch neither keychain nor disk. Keychain jobs run synchronously in a local event
 * loop bounded by a timeout. The key file is kept owner-only and is created under a temporary
 * name, then renamed into place.
 */
#include "app/UserKeyStore.h"

#include "app/SecretProtector.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace kerno {

namespace {

// The entry name under the configured service, the same for reads and writes.
const QString KeychainKey = QStringLiteral("settings-key");

QByteArray randomKey()
{
    // Filled as 32-bit words by the system generator, so KeySize is taken to be a multiple of
    // four.
    QByteArray key(SecretProtector::KeySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

// Runs a keychain job to its end; false when it did not finish in time.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    // The lambda and the timer are both tied to loop, so neither can fire into this function's
    // locals after it returns.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack, so auto-deletion after it finishes must be off.
    job.setAutoDelete(false);
    job.start();
    // A job that finished inside start() has already set finished; entering the loop then would
    // only wait out the timeout.
    if (!finished)
        loop.exec();
    return finished;
}

} // namespace

UserKeyStore::UserKeyStore() : UserKeyStore(Options{}) {}

UserKeyStore::UserKeyStore(Options options) : m_options(std::move(options)) {}

QString UserKeyStore::defaultKeyFile()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Kerno-Device/user.key"));
}

UserKeyStore::Options UserKeyStore::optionsFromEnvironment()
{
    Options options;
    // Any value other than exactly "1", including an unset variable, keeps the secret service in
    // use.
    options.useSecretService = qEnvironmentVariable("KERNO_NO_KEYCHAIN") != QLatin1String("1");
    return options;
}

QString UserKeyStore::keyFile() const
{
    // An empty configured path falls back to the default file under the user's generic
    // configuration folder.
    return m_options.keyFile.isEmpty() ? defaultKeyFile() : m_options.keyFile;
}

Result<QByteArray> UserKeyStore::key()
{
    // Only successes are cached, so a call that failed is retried in full next time.
    if (m_source != Source::None)
        return m_key;

    QByteArray key;
    KeychainRead fromKeychain = KeychainRead::Unavailable;
    if (m_options.useSecretService) {
        fromKeychain = readKeychain(key);
        if (fromKeychain == KeychainRead::Found) {
            m_key = key;
            m_source = Source::SecretService;
            return m_key;
        }
    }

    // An existing key file is read, and never replaced if damaged, because a new key would leave
    // passwords sealed with the old one unopenable.
    if (QFileInfo::exists(keyFile())) {
        auto fromFile = readKeyFile();
        if (!fromFile)
            return fromFile;
        m_key = fromFile.value();
        m_source = Source::KeyFile;
        return m_key;
    }

    // Only an explicit EntryNotFound leads to writing the keychain. A timed-out or failing
    // service, or an entry of another size, goes straight to the key file.
    if (fromKeychain == KeychainRead::Missing) {
        key = randomKey();
        if (writeKeychain(key)) {
            m_key = key;
            m_source = Source::SecretService;
            return m_key;
        }
    }

    auto created = createKeyFile();
    if (!created)
        return created;
    m_key = created.value();
    m_source = Source::KeyFile;
    return m_key;
}

UserKeyStore::KeychainRead UserKeyStore::readKeychain(QByteArray &key) const
{
    QKeychain::ReadPasswordJob job(m_options.service);
    job.setKey(KeychainKey);
    // Without the insecure fallback, the library keeps the key only in the secret service and
    // never in ordinary storage.
    job.setInsecureFallback(false);
    if (!runJob(job, m_options.secretServiceTimeoutMs))
        return KeychainRead::Unavailable;
    if (job.error() == QKeychain::EntryNotFound)
        return KeychainRead::Missing;
    if (job.error() != QKeychain::NoError)
        return KeychainRead::Unavailable;
    const QByteArray stored = job.binaryData();
    if (stored.size() != SecretProtector::KeySize)
        return KeychainRead::Unavailable; // not ours; never overwrite what another program keeps there
    key = stored;
    return KeychainRead::Found;
}

bool UserKeyStore::writeKeychain(const QByteArray &key) const
{
    QKeychain::WritePasswordJob job(m_options.service);
    job.setKey(KeychainKey);
    job.setInsecureFallback(false);
    job.setBinaryData(key);
    // A timeout counts as a failure, so the key then goes to a file even if the write later
    // completes.
    return runJob(job, m_options.secretServiceTimeoutMs) && job.error() == QKeychain::NoError;
}

Result<QByteArray> UserKeyStore::readKeyFile() const
{
    QFile file(keyFile());
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(QStringLiteral("Cannot read the key file %1: %2")
                                               .arg(file.fileName(), file.errorString()));
    // A key others can read protects nothing; take the access away again (a copy or a restore from a
    // backup may have widened it).
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & others)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // trimmed drops surrounding whitespace such as a final newline. Any invalid character aborts
    // the decoding, and the file is reported as damaged rather than partly decoded.
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != SecretProtector::KeySize)
        return Result<QByteArray>::failure(QStringLiteral("The key file %1 is damaged").arg(file.fileName()));
    return decoded.decoded;
}

Result<QByteArray> UserKeyStore::createKeyFile() const
{
    const QString target = keyFile();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Result<QByteArray>::failure(QStringLiteral("Cannot create the folder of %1").arg(target));
    const QByteArray key = randomKey();
    // Created with owner-only access from the first byte, then renamed into place: a second program
    // that created the file meanwhile wins, and its key is read back.
    const QString temp = target + QStringLiteral(".new-%1").arg(QRandomGenerator::system()->generate());
    {
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(key.toBase64()) < 0 || !file.flush()) {
            file.remove();
            return Result<QByteArray>::failure(QStringLiteral("Cannot write the key file %1").arg(target));
        }
    }
    // QFile::rename does not overwrite an existing target, so a file created meanwhile makes it
    // fail, and that file's key is returned instead.
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return readKeyFile();
    }
    return key;
}

} // namespace kerno
