/*
 * Maps relay message codes to parse classes by turning each 16-bit code into two bytes and passing
 * them, with the direction, to a TParseManager. RegisterCloudTCPParseClasses fills in the nine
 * relay messages, and CloudParseManager builds one shared instance the first time it is called.
 */
#include "proxy/TCloudTCPParseManager.h"

#include "proxy/TCloudMessages.h"

namespace kerno {

namespace {

// Most significant byte first: 0x1001 gives the bytes 0x10 and 0x01, and GetParseClassCode reads
// them back in the same order.
QByteArray codeBytes(quint16 code)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(code >> 8));
    bytes.append(static_cast<char>(code & 0xFF));
    return bytes;
}

} // namespace

void TCloudTCPParseManager::AddParseClass(const QString &aTransType, quint16 aCode,
                                          TParseClass aParseClass)
{
    FParseClassList.AddParseClass(aTransType, codeBytes(aCode), aParseClass);
}

TParseClass TCloudTCPParseManager::GetParseClass(const QString &aTransType, quint16 aCode) const
{
    return FParseClassList.GetParseClass(aTransType, codeBytes(aCode));
}

quint16 TCloudTCPParseManager::GetParseClassCode(TParseClass aClass) const
{
    const QByteArray code = FParseClassList.GetParseClassCode(aClass);
    // A stored code that is not exactly two bytes long yields 0, the same result as no
    // registration.
    if (code.size() != 2)
        return 0;
    return static_cast<quint16>((static_cast<quint8>(code[0]) << 8) | static_cast<quint8>(code[1]));
}

void RegisterCloudTCPParseClasses(TCloudTCPParseManager &manager)
{
    const QString send = QStringLiteral("TS");
    const QString recv = QStringLiteral("TR");
    manager.AddParseClass<TCloudParse_TCP_Login_S>(send, kCloudLoginS);
    manager.AddParseClass<TCloudParse_TCP_Login_R>(recv, kCloudLoginR);
    manager.AddParseClass<TCloudParse_TCP_BindProxy_S>(send, kCloudBindProxyS);
    manager.AddParseClass<TCloudParse_TCP_BindProxy_R>(recv, kCloudBindProxyR);
    manager.AddParseClass<TCloudParse_TCP_HeartBeat_S>(send, kCloudHeartBeatS);
    manager.AddParseClass<TCloudParse_TCP_HeartBeat_R>(recv, kCloudHeartBeatR);
    // The tunnelled command uses one code in both directions; only the "TS" or "TR" key tells its
    // two classes apart.
    manager.AddParseClass<TCloudParse_TCP_TransCmd_S>(send, kCloudTransCmd);
    manager.AddParseClass<TCloudParse_TCP_TransCmd_R>(recv, kCloudTransCmd);
    manager.AddParseClass<TCloudParse_TCP_Notify_R>(recv, kCloudNotifyR);
}

const TCloudTCPParseManager &CloudParseManager()
{
    // Filled inside a static's initialisation, so a second thread waits until it is complete.
    // Registering stores class references only and constructs no message: no recursion.
    static TCloudTCPParseManager manager;
    // The comma expression runs the registration once and gives the flag a value only so that it
    // can be a static.
    [[maybe_unused]] static const bool filled = (RegisterCloudTCPParseClasses(manager), true);
    return manager;
}

} // namespace kerno
