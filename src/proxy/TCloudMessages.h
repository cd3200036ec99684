#pragma once

#include "protocol/TBaseParse.h"
#include "protocol/TcpJson.h" // KERNO_FIELD

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace kerno {

// Message codes of the relay link.
inline constexpr quint16 kCloudLoginS = 0x1000;
inline constexpr quint16 kCloudLoginR = 0x1001;
inline constexpr quint16 kCloudBindProxyS = 0x1004;
inline constexpr quint16 kCloudBindProxyR = 0x1005;
inline constexpr quint16 kCloudHeartBeatS = 0x1006;
inline constexpr quint16 kCloudHeartBeatR = 0x1007;
inline constexpr quint16 kCloudTransCmd = 0x1008;
inline constexpr quint16 kCloudNotifyR = 0x2000;

// Fixed-size text fields of the login and bind payloads.
inline constexpr int kCloudAcctSize = 32;
inline constexpr int kCloudPassSize = 16;

// The value padded with zero bytes to size, or cut to it.
QByteArray cloudPaddedText(const QByteArray &value, int size);
// Whether a password fits the login and bind field. A longer one would be cut and then refused by
// the relay as a wrong password, so it is refused before anything is sent.
inline bool cloudPassFits(const QByteArray &pass) { return pass.size() <= kCloudPassSize; }
// A received text field without the leading and trailing bytes up to and including the space (the
// zero padding goes with them).
QByteArray cloudTrimmedText(const QByteArray &field);
// The file-upload account text of a bind reply split into items at ":" and at blanks and control
// bytes, except inside double quotes (which are removed).
QList<QByteArray> cloudSplitAccountText(const QByteArray &text);

// Base of the relay messages. The payload is CmdData; the relay's 16-bit code and identifier are
// kept here (the base's one-byte code does not fit them). The code comes from the relay registry
// (CloudParseManager()).
class TBaseCloudTCPParse : public TBaseParse
{
public:
    quint16 CmdCode() const { return FCmdCode; }
    void setCmdCode(quint16 value) { FCmdCode = value; }
    quint16 CmdID() const { return FCmdID; }
    void setCmdID(quint16 value) { FCmdID = value; }

protected:
    explicit TBaseCloudTCPParse(TParseClass parseClass);

    quint16 FCmdCode = 0;
    quint16 FCmdID = 0;
};

template <class Derived>
using TCloudParse = TParse<Derived, TBaseCloudTCPParse>;

class TCloudParse_TCP_Login_S : public TCloudParse<TCloudParse_TCP_Login_S>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, Pass)
    KERNO_FIELD(QByteArray, Acct)
    KERNO_FIELD(quint16, Login)
public:
    void DoPacking() override;
};

class TCloudParse_TCP_Login_R : public TCloudParse<TCloudParse_TCP_Login_R>
{
    KERNO_FIELD(quint16, Ret)
    KERNO_FIELD(QByteArray, Pass)
    KERNO_FIELD(QByteArray, Acct)
    KERNO_FIELD(quint16, Login)
public:
    bool DoParse() override;
};

class TCloudParse_TCP_BindProxy_S : public TCloudParse<TCloudParse_TCP_BindProxy_S>
{
    KERNO_FIELD(QByteArray, Pass)
    KERNO_FIELD(QByteArray, ProxyID)
    KERNO_FIELD(quint16, Bind)
public:
    void DoPacking() override;
};

class TCloudParse_TCP_BindProxy_R : public TCloudParse<TCloudParse_TCP_BindProxy_R>
{
    KERNO_FIELD(quint16, Ret)
    KERNO_FIELD(QByteArray, ProxyID)
    KERNO_FIELD(QByteArray, Pass)
    KERNO_FIELD(quint16, Bind)
    KERNO_FIELD(QByteArray, FTPPass)
    KERNO_FIELD(QByteArray, FTPAcct)
    KERNO_FIELD(QByteArray, FTPFilePre)
public:
    bool DoParse() override;
};

class TCloudParse_TCP_HeartBeat_S : public TCloudParse<TCloudParse_TCP_HeartBeat_S>
{
    KERNO_FIELD(quint32, ID)
public:
    void DoPacking() override;
};

class TCloudParse_TCP_HeartBeat_R : public TCloudParse<TCloudParse_TCP_HeartBeat_R>
{
    KERNO_FIELD(quint16, ID)
public:
    bool DoParse() override;
};

// CmdType 0 carries a TCP command frame, 1 a UDP command frame.
class TCloudParse_TCP_TransCmd_S : public TCloudParse<TCloudParse_TCP_TransCmd_S>
{
    KERNO_FIELD(QByteArray, OrgCmdStr)
    KERNO_FIELD(quint16, CmdType)
public:
    void DoPacking() override;
};

class TCloudParse_TCP_TransCmd_R : public TCloudParse<TCloudParse_TCP_TransCmd_R>
{
    KERNO_FIELD(QByteArray, OrgCmdStr)
    KERNO_FIELD(quint16, CmdType)
public:
    bool DoParse() override;
};

// Notify code bytes 01 01: the bound proxy has gone offline.
class TCloudParse_TCP_Notify_R : public TCloudParse<TCloudParse_TCP_Notify_R>
{
    KERNO_FIELD(quint16, NotifyData)
    KERNO_FIELD(quint16, NotifyCode)
public:
    bool DoParse() override;
    bool IsProxyOffline() const { return FNotifyCode == 0x0101; }
};

} // namespace kerno
