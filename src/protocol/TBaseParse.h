#pragma once

#include <QByteArray>

#include <memory>
#include <string>
#include <string_view>

namespace kerno {

class TBaseParse;

// What the registry stores for one message class: how to make an object of it, and a readable name
// for logs and test messages. There is exactly one of these per class (see parseClassOf), so a
// TParseClass can be compared by pointer.
struct TParseClassInfo
{
    std::unique_ptr<TBaseParse> (*create)();
    const char *name;
};

// The class-reference type of the message registry. Never null for a real class.
using TParseClass = const TParseClassInfo *;

namespace detail {

// Readable class name without namespaces, taken from the compiler's own signature of this function,
// so message classes need no hand-written name.
template <class T>
std::string parseClassName()
{
#if defined(__clang__) || defined(__GNUC__)
    std::string_view sig = __PRETTY_FUNCTION__;
    const auto start = sig.find("T = ");
    if (start == std::string_view::npos)
        return std::string(sig);
    sig.remove_prefix(start + 4);
    sig = sig.substr(0, sig.find_first_of(";]"));
#elif defined(_MSC_VER)
    std::string_view sig = __FUNCSIG__;
    const auto start = sig.find("parseClassName<");
    if (start == std::string_view::npos)
        return std::string(sig);
    sig.remove_prefix(start + 15);
    sig = sig.substr(0, sig.rfind(">("));
    if (sig.starts_with("class "))
        sig.remove_prefix(6);
#else
    std::string_view sig = "message";
#endif
    if (sig.find('<') == std::string_view::npos) {
        const auto colon = sig.rfind("::");
        if (colon != std::string_view::npos)
            sig.remove_prefix(colon + 2);
    }
    return std::string(sig);
}

template <class T>
std::unique_ptr<TBaseParse> createParse()
{
    return std::make_unique<T>();
}

} // namespace detail

// The one class-reference object of T. T must be publicly default-constructible (derive it through
// TParse<T>).
template <class T>
TParseClass parseClassOf()
{
    static const std::string name = detail::parseClassName<T>();
    static const TParseClassInfo info{&detail::createParse<T>, name.c_str()};
    return &info;
}

// Base of every device message. A request packs its fields into CmdData (DoPacking); a reply or
// notification parses CmdData into its fields (DoParse). Not thread-safe: a message belongs to one
// thread at a time, handed over together with the TTCPCmd that carries it.
class TBaseParse
{
public:
    virtual ~TBaseParse();
    TBaseParse(const TBaseParse &) = delete;
    TBaseParse &operator=(const TBaseParse &) = delete;

    // Parses CmdData into the message's fields. Returns false when the body cannot be parsed;
    // fields may then be partly filled. The base version accepts anything.
    virtual bool DoParse();
    // Builds CmdData from the message's fields. The base version leaves CmdData as it is.
    virtual void DoPacking();

    // Deliberately not virtual: only callers that know the concrete class use a version of it.
    void AddPartReturn(const QByteArray &part);

    TParseClass parseClass() const { return m_parseClass; }

    const QByteArray &DestIP() const { return FDestIP; }
    void setDestIP(const QByteArray &value) { FDestIP = value; }
    const QByteArray &SrcIP() const { return FSrcIP; }
    void setSrcIP(const QByteArray &value) { FSrcIP = value; }
    const QByteArray &CmdData() const { return FCmdData; }
    void setCmdData(const QByteArray &value) { FCmdData = value; }
    quint8 CmdCode() const { return FCmdCode; }
    void setCmdCode(quint8 value) { FCmdCode = value; }
    qint32 TimeOutLen() const { return FTimeOutLen; }
    void setTimeOutLen(qint32 value) { FTimeOutLen = value; }
    bool WantReturnData() const { return FWantReturnData; }
    void setWantReturnData(bool value) { FWantReturnData = value; }
    quint8 SubCode() const { return FSubCode; }
    void setSubCode(quint8 value) { FSubCode = value; }
    qint32 CmdID() const { return FCmdID; }
    void setCmdID(qint32 value) { FCmdID = value; }

protected:
    // Takes the code of the class from the process-wide registry (ParseManager()) when the class is
    // registered there; otherwise code and sub-code stay 0.
    explicit TBaseParse(TParseClass parseClass);

    QByteArray FDestIP;
    QByteArray FSrcIP;
    QByteArray FCmdData;
    quint8 FCmdCode = 0;
    qint32 FTimeOutLen = 5000;
    bool FWantReturnData = false;
    quint8 FSubCode = 0;
    qint32 FCmdID = 0;

private:
    TParseClass m_parseClass;
};

// Every concrete message class derives through this template so that the base constructor knows
// which class it builds:
//     class TParse_TCP_About_R : public TParse<TParse_TCP_About_R> { ... };
//     class TParse_TCP_Tip_REQ : public TParse<TParse_TCP_Tip_REQ, TJsonParse> { ... };
// A shared intermediate base (TJsonParse above) derives from TBaseParse, or from another TParse
// class, and offers a protected constructor taking a TParseClass that it passes on.
template <class Derived, class Base = TBaseParse>
class TParse : public Base
{
public:
    TParse() : Base(parseClassOf<Derived>()) {}

protected:
    // For a class that is itself used as the base of another message class.
    explicit TParse(TParseClass parseClass) : Base(parseClass) {}
};

} // namespace kerno
