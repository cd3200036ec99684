/*
 * Turns a device record into a JSON object of thirteen string keys and back, and reads a whole
 * JSON array into new records. DeviceToJson writes the keys in a fixed order. DeviceFromJson reads
 * every key through textOf, checks the number, and only then calls the setters. DevicesFromJson
 * parses the text without exceptions and runs DeviceFromJson on each element, stopping at the
 * first failure.
 */
#include "project/DeviceJson.h"

#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"

#include <nlohmann/json.hpp>

namespace kerno {

namespace {

std::string utf8(const QString &aText)
{
    return aText.toUtf8().toStdString();
}

// Byte strings become text with toText before they are encoded, so the JSON never carries raw
// bytes.
std::string utf8(const QByteArray &aBytes)
{
    return utf8(toText(aBytes));
}

// True only for exactly DeviceNbrLength ASCII digits; an empty or eleven-character value fails on
// its length before any character is looked at.
bool isTenDigits(const QByteArray &aNbr)
{
    if (aNbr.size() != DeviceNbrLength)
        return false;
    for (char c : aNbr) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The text under aKey: empty when absent or null; a value of another kind is an error.
Result<QString> textOf(const nlohmann::ordered_json &aObject, const char *aKey)
{
    const auto it = aObject.find(aKey);
    if (it == aObject.end() || it->is_null())
        return QString();
    // A number or boolean is refused rather than converted, so {"ip": 5} fails and the message
    // names "ip".
    if (!it->is_string())
        return Result<QString>::failure(QStringLiteral("the value of \"%1\" is not a string").arg(QLatin1String(aKey)));
    // get_ref reads the stored string without copying it, and the length is passed so the whole
    // value is decoded.
    const std::string &value = it->get_ref<const std::string &>();
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

} // namespace

nlohmann::ordered_json DeviceToJson(const TDevice &aDevice)
{
    // ordered_json keeps keys in insertion order, so the order of the assignments below is the
    // order printed.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["number"] = utf8(aDevice.BD_RM_MSStr());
    object["mfg_sn"] = utf8(aDevice.MFG_SN());
    object["ip"] = utf8(aDevice.IP_Addr());
    object["mask"] = utf8(aDevice.IP_Mask());
    object["gateway"] = utf8(aDevice.IP_Gateway());
    object["ip_type"] = utf8(aDevice.IP_Type());
    object["name"] = utf8(aDevice.Name());
    object["name2"] = utf8(aDevice.Name2());
    object["type"] = utf8(aDevice.DeviceTypeStr());
    object["model"] = utf8(aDevice.DeviceModel());
    object["boot_time"] = utf8(aDevice.BootTime());
    object["local"] = utf8(aDevice.Local_Nbr());
    object["global"] = utf8(aDevice.Global_Nbr());
    return object;
}

Result<void> DeviceFromJson(const nlohmann::ordered_json &aObject, TDevice &aDevice)
{
    if (!aObject.is_object())
        return Result<void>::failure(QStringLiteral("it is not a JSON object"));
    if (!aObject.contains("number"))
        return Result<void>::failure(QStringLiteral("it has no \"number\""));

    struct Field
    {
        const char *key;
        QString value;
    };
    // The order of this array is the index order used by bytes() and fields[i] below; moving an
    // entry shifts every later index.
    Field fields[] = {{"number", {}}, {"mfg_sn", {}}, {"ip", {}}, {"mask", {}},  {"gateway", {}},
                      {"ip_type", {}}, {"name", {}},   {"name2", {}}, {"type", {}}, {"model", {}},
                      {"boot_time", {}}, {"local", {}}, {"global", {}}};
    // Every key is read before any setter runs, so a wrong value under a later key returns before
    // aDevice is touched.
    for (Field &field : fields) {
        Result<QString> text = textOf(aObject, field.key);
        if (!text)
            return Result<void>::failure(text.error());
        field.value = std::move(text).value();
    }
    // Turns a read text into a byte string with toBytes for the setters that take QByteArray; name
    // and name2 take the text as it is.
    const auto bytes = [&fields](int aIndex) { return toBytes(fields[aIndex].value); };

    const QByteArray number = bytes(0);
    if (!isTenDigits(number)) {
        return Result<void>::failure(
            QStringLiteral("its \"number\" \"%1\" is not ten decimal digits").arg(fields[0].value));
    }
    aDevice.setBD_RM_MSStr(number);
    aDevice.setMFG_SN(bytes(1));
    aDevice.setIP_Addr(bytes(2));
    aDevice.setIP_Mask(bytes(3));
    aDevice.setIP_Gateway(bytes(4));
    aDevice.setIP_Type(bytes(5));
    aDevice.setName(fields[6].value);
    aDevice.setName2(fields[7].value);
    // Present and not null means an explicit type, even an empty one: "type": "" gives
    // StrToDeviceType of an empty text, dtUnknown. An absent or null type is inferred from the
    // number instead, so "0001010101" gives dtIM.
    aDevice.setDeviceType(aObject.contains("type") && !aObject["type"].is_null() ? StrToDeviceType(bytes(8))
                                                                                 : GetDeviceTypeByNbr(number));
    aDevice.setDeviceModel(bytes(9));
    aDevice.setBootTime(bytes(10));
    aDevice.setLocal_Nbr(bytes(11));
    aDevice.setGlobal_Nbr(bytes(12));
    return {};
}

Result<std::vector<std::unique_ptr<TDevice>>> DevicesFromJson(const QByteArray &aText)
{
    using DeviceList = std::vector<std::unique_ptr<TDevice>>;
    // With exceptions off, text that is not valid JSON yields a discarded value instead of
    // throwing.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(aText.begin(), aText.end(), nullptr, false);
    if (document.is_discarded())
        return Result<DeviceList>::failure(QStringLiteral("it is not valid JSON"));
    if (!document.is_array())
        return Result<DeviceList>::failure(QStringLiteral("it is not a JSON array of devices"));
    DeviceList devices;
    devices.reserve(document.size());
    // An empty array succeeds with an empty list.
    for (std::size_t i = 0; i < document.size(); ++i) {
        auto device = std::make_unique<TDevice>();
        // Positions count from 1, so a failure at index 2 reads "device 3: ..."; the records made
        // so far are freed with the vector.
        if (Result<void> read = DeviceFromJson(document[i], *device); !read)
            return Result<DeviceList>::failure(QStringLiteral("device %1: %2").arg(i + 1).arg(read.error()));
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace kerno
