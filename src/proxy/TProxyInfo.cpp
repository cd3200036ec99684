#include "proxy/TProxyInfo.h"

#include "common/Address.h"
#include "common/Text.h"

namespace kerno {

namespace {

const TJson *member(const TJson &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void readBytes(const TJson &object, const char *key, QByteArray &out)
{
    if (const TJson *v = member(object, key))
        if (const auto text = TJsonReader::textOf(*v))
            out = toBytes(*text);
}

void readText(const TJson &object, const char *key, QString &out)
{
    if (const TJson *v = member(object, key))
        if (const auto text = TJsonReader::textOf(*v))
            out = *text;
}

void readInt(const TJson &object, const char *key, int &out)
{
    if (const TJson *v = member(object, key))
        if (const auto n = TJsonReader::intOf(*v))
            out = *n;
}

} // namespace

bool TProxyInfo::DoParse(const QByteArray &body)
{
    const std::optional<TJson> json = tcpjson::parseBody(body);
    if (!json || !json->is_object())
        return false;
    const TJson &o = *json;

    readText(o, "Version", FVersion);
    if (const TJson *v = member(o, "Linked")) {
        // Only "0" means free; a proxy that writes the flag as a number or a JSON boolean means the
        // same by 0 and false.
        const auto text = TJsonReader::textOf(*v);
        FLinked = !((v->is_boolean() && !v->get<bool>()) || (text && *text == QLatin1String("0")));
    }
    readInt(o, "Priority", FPriority);
    readBytes(o, "Name", FName);
    if (const TJson *v = member(o, "IP-Addr"))
        if (const auto text = TJsonReader::textOf(*v))
            FIP_Addr = normalizeIPv4(toBytes(*text));
    if (const TJson *v = member(o, "DeviceType"))
        if (const auto text = TJsonReader::textOf(*v))
            FDevType = StrToDeviceType(toBytes(*text));
    readBytes(o, "Device-Addr", FBD_RM_MS_Nbr);
    readText(o, "Name2", FName2);
    readBytes(o, "MFG_SN", FMFG_SN);
    readInt(o, "CacheNbr", FCacheCount);
    readText(o, "CacheTime", FCacheTime);
    // The address of the tool a proxy is serving; proxies that report it use one of these keys.
    readBytes(o, "Linked-IP", FLinkedIP);
    readBytes(o, "LinkedIP", FLinkedIP);
    return true;
}

} // namespace kerno
