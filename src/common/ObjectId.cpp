#include "common/ObjectId.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>
#include <cstring>

namespace kerno {

QString objectIdText(const QUuid &id)
{
    // Id128 writes Data1, Data2, Data3 as numbers and then the Data4 bytes: the order IDs have always had.
    return id.toString(QUuid::Id128).toUpper();
}

namespace {

// A version 4 GUID in RFC 4122 byte order. A project of 10,000 devices makes tens of thousands of IDs
// while loading; QUuid::createUuid asks the system's random source each time, which dominated the
// load. IDs only need to be unique, not secret, so each thread draws from its own generator, seeded
// once from the system source.
std::array<char, 16> newGuidBytes()
{
    thread_local QRandomGenerator64 generator(QRandomGenerator::system()->generate64());
    std::array<quint64, 2> words{};
    generator.fillRange(words.data(), qsizetype(words.size()));
    std::array<char, 16> bytes{};
    static_assert(sizeof bytes == sizeof words);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return bytes;
}

// In RFC 4122 byte order the digits of Data1, Data2, Data3 and Data4 follow the bytes one by one, so
// the bytes' hex is the ID (objectIdText of the same GUID gives the same text).
std::array<char, 32> newIdDigits()
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 32> digits{};
    char *out = digits.data();
    for (char b : newGuidBytes()) {
        *out++ = kDigits[(uchar(b) >> 4) & 0x0F];
        *out++ = kDigits[uchar(b) & 0x0F];
    }
    return digits;
}

} // namespace

QString NewObjectID()
{
    const std::array<char, 32> digits = newIdDigits();
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

QByteArray NewObjectIDBytes()
{
    const std::array<char, 32> digits = newIdDigits();
    return QByteArray(digits.data(), qsizetype(digits.size()));
}

} // namespace kerno
