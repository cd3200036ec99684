#include "project/TProject.h"

#include "project/LoadedDeviceNumbers.h"
#include "project/TDevice.h"
#include "project/TResources.h"
#include "project/XmlElementReader.h"
#include "project/XmlValueReuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kerno {

TProject::TProject()
    : FResources(std::make_unique<TResources>(this))
    , FResGenerator(std::make_unique<TProjectResGenerator>(this))
{
}

// The flat list only refers to devices; it is emptied before the containers that own them go.
TProject::~TProject()
{
    FDevices.Clear();
}

QString TProject::ResFolder() const
{
    if (FFileName.isEmpty())
        return {};
    const QString name = FName;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return {};
    return QFileInfo(FFileName).absoluteDir().filePath(name + QStringLiteral(".Res"));
}

TCommonArea *TProject::AddCommonArea()
{
    if (FCommonArea)
        return FCommonArea.get();
    FCommonArea = std::make_unique<TCommonArea>(this);
    if (FOptions.AutoCreateCommonAreaMasterDS()) {
        auto master = std::make_unique<TDevice>();
        master->setMS_Nbr("01");
        master->setDeviceType(dtCDS);
        master->setDS_Nbr(1);
        master->setBD_Nbr("0000");
        master->setRM_Nbr("0000");
        master->setName(QStringLiteral("Common Area"));
        FCommonArea->Devices().Add(std::move(master));
    }
    return FCommonArea.get();
}

TDevices *TProject::FindDevices(const QByteArray &BD_Nbr, const QByteArray &RM_Nbr)
{
    if (FCommonArea && FCommonArea->BD_Nbr() == BD_Nbr && RM_Nbr == "0000")
        return &FCommonArea->Devices();
    if (TBuilding *building = FBuildings.GetByNbr(BD_Nbr))
        return building->FindDevices(RM_Nbr);
    return nullptr;
}

TDevice *TProject::FindDeviceByMFG_SN(const QByteArray &MFG_SN) const
{
    if (FCommonArea) {
        if (TDevice *device = FCommonArea->Devices().FindByMFG_SN(MFG_SN))
            return device;
    }
    for (const auto &building : FBuildings) {
        if (TDevice *device = building->FindDeviceByMFG_SN(MFG_SN))
            return device;
    }
    return nullptr;
}

namespace {

// The whole file in one read of its size (growing the buffer while reading costs as much as the parse
// of a small file), and whatever the size did not tell.
bool readWholeFile(const QString &aFileName, QByteArray &aBytes, QString &aError)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        aError = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    if (size > 0 && size < qint64(std::numeric_limits<qsizetype>::max() / 2)) {
        aBytes.resize(qsizetype(size));
        // A failed read gives what it gave before, nothing: the parser then reports an empty document.
        const qint64 got = std::max<qint64>(0, file.read(aBytes.data(), size));
        aBytes.resize(qsizetype(got));
        if (got == size)
            aBytes += file.readAll();
    } else {
        aBytes = file.readAll();
    }
    return true;
}

int lineOfOffset(const QByteArray &aText, std::ptrdiff_t aOffset)
{
    const qsizetype end = qBound<qsizetype>(0, qsizetype(aOffset), aText.size());
    return int(QByteArrayView(aText.constData(), end).count('\n')) + 1;
}

// The document as UTF-8 for the parser. A file without a byte order mark whose declaration names an
// 8-bit encoding other than UTF-8 is decoded here (the parser itself knows only the Unicode forms
// and Latin-1). Empty with aError set when the encoding is unknown or the bytes do not fit it.
QByteArray toUtf8Document(const QByteArray &aRaw, pugi::xml_encoding &aEncoding, QString &aError)
{
    aEncoding = pugi::encoding_auto;
    const auto starts = [&aRaw](const char *aPrefix, int aLength) {
        return aRaw.startsWith(QByteArray(aPrefix, aLength));
    };
    // Byte order marks and UTF-16/32 without one are the parser's own business.
    if (starts("\xEF\xBB\xBF", 3) || starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) || starts("\0<", 2)
        || starts("<\0", 2) || starts("\0\0", 2))
        return aRaw;
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(aRaw.left(512)));
    if (!match.hasMatch())
        return aRaw; // no declared encoding: UTF-8
    const QString name = match.captured(1);
    const QString lower = name.toLower();
    if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8")) {
        aEncoding = pugi::encoding_utf8;
        return aRaw;
    }
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid()) {
        aError = QStringLiteral("the file is written in the unknown encoding \"%1\"").arg(name);
        return {};
    }
    const QString text = decoder.decode(aRaw);
    if (decoder.hasError()) {
        aError = QStringLiteral("the file is not valid %1 text").arg(name);
        return {};
    }
    aEncoding = pugi::encoding_utf8;
    return text.toUtf8();
}

// A device number that appears twice makes the comparison with the installation meaningless (the
// second device can never be matched), so a file that has one is refused with both places named.
// aDevices are the devices the loader read, in document order.
QString findDuplicateNumber(const std::vector<LoadedDeviceNumbers::Entry> &aDevices)
{
    // Numbers sorted with their document positions: the earliest repeat in document order is the
    // second entry of some group, and the group's first entry is the device it repeats.
    struct Entry
    {
        // The ten bytes as two big-endian integers, so that comparing them orders as the bytes do.
        std::uint64_t high;
        std::uint16_t low;
        std::uint32_t index;
        bool sameNumber(const Entry &aOther) const { return high == aOther.high && low == aOther.low; }
        bool operator<(const Entry &aOther) const
        {
            if (high != aOther.high)
                return high < aOther.high;
            return low != aOther.low ? low < aOther.low : index < aOther.index;
        }
        QByteArray number() const
        {
            QByteArray out(10, '\0');
            for (int i = 0; i < 8; ++i)
                out[i] = char(high >> (56 - 8 * i));
            out[8] = char(low >> 8);
            out[9] = char(low);
            return out;
        }
    };
    std::vector<Entry> entries;
    entries.reserve(aDevices.size());
    for (std::size_t i = 0; i < aDevices.size(); ++i) {
        std::array<unsigned char, 10> nbr{};
        std::size_t size = 0;
        for (const char *part : aDevices[i].parts) {
            const std::size_t length = part ? std::strlen(part) : 0;
            // Only a complete number identifies a device; placeholders without one are left alone.
            if (size + length > nbr.size()) {
                size = 0;
                break;
            }
            std::memcpy(nbr.data() + size, part, length);
            size += length;
        }
        if (size != nbr.size())
            continue;
        Entry entry{0, std::uint16_t((nbr[8] << 8) | nbr[9]), std::uint32_t(i)};
        for (std::size_t b = 0; b < 8; ++b)
            entry.high = (entry.high << 8) | nbr[b];
        entries.push_back(entry);
    }
    // Files almost never repeat a number: one pass over a hash of the numbers settles that, and only
    // a file that does repeat one pays for the sort that finds the earliest repeat.
    const auto hasRepeat = [&entries] {
        std::size_t capacity = 16;
        while (capacity < 2 * entries.size())
            capacity *= 2;
        struct Cell
        {
            std::uint64_t high = 0;
            std::uint16_t low = 0;
            bool used = false;
        };
        std::vector<Cell> cells(capacity);
        for (const Entry &entry : entries) {
            std::uint64_t hash = (entry.high ^ (std::uint64_t(entry.low) << 7)) * 0x9E3779B97F4A7C15ull;
            for (std::size_t at = std::size_t(hash >> 32) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
                Cell &cell = cells[at];
                if (!cell.used) {
                    cell = Cell{entry.high, entry.low, true};
                    break;
                }
                if (cell.high == entry.high && cell.low == entry.low)
                    return true;
            }
        }
        return false;
    };
    if (!hasRepeat())
        return {};
    std::sort(entries.begin(), entries.end());
    const Entry *repeat = nullptr;
    const Entry *first = nullptr;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!entries[i].sameNumber(entries[i - 1]))
            continue;
        if (!repeat || entries[i].index < repeat->index) {
            repeat = &entries[i];
            first = &entries[i - 1];
            while (first != entries.data() && (first - 1)->sameNumber(*first))
                --first;
        }
    }
    if (repeat) {
        return QStringLiteral("Element %1 repeats the device number %2 (attributes \"BD_Nbr\", \"RM_Nbr\", "
                              "\"MS_Nbr\") of element %3")
            .arg(XmlElementReader::elementPath(aDevices[repeat->index].node),
                 QString::fromUtf8(repeat->number()),
                 XmlElementReader::elementPath(aDevices[first->index].node));
    }
    return {};
}

struct ProjectSettings
{
    QString name, brief, description, version;
    int versionNum = 0, outNum = 0;
    bool enableUnicode = false, rightAlignCode = false;
    QString defIPPolicy, defIPAddr, defIPMask, defIPGateway, lastIPAddr;
};

} // namespace

TProjectLoadResult TProject::LoadFromFile(const QString &aFileName)
{
    QByteArray raw;
    if (QString readError; !readWholeFile(aFileName, raw, readError)) {
        return TProjectLoadResult{TProjectLoadStatus::plsNotProjectFile,
                                  QStringLiteral("%1 is not a project file: it cannot be read (%2)")
                                      .arg(QDir::toNativeSeparators(aFileName), readError)};
    }
    return loadDocument(std::move(raw), aFileName, nullptr);
}

TProjectLoadResult TProject::LoadFromData(const QByteArray &aContent, const QString &aFileName)
{
    return loadDocument(aContent, aFileName, &aContent);
}

TProjectLoadResult TProject::loadDocument(QByteArray raw, const QString &aFileName, const QByteArray *aOriginal)
{
    FInLoading = true;
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{FInLoading};

    const QString shownName = QDir::toNativeSeparators(aFileName);
    const auto notProjectFile = [&shownName](const QString &aWhy) {
        return TProjectLoadResult{TProjectLoadStatus::plsNotProjectFile,
                                  QStringLiteral("%1 is not a project file: %2").arg(shownName, aWhy)};
    };
    const auto badContent = [&shownName](const QString &aWhy) {
        return TProjectLoadResult{TProjectLoadStatus::plsBadContent, QStringLiteral("%1: %2").arg(shownName, aWhy)};
    };

    pugi::xml_encoding encoding = pugi::encoding_auto;
    QString encodingError;
    QByteArray text = toUtf8Document(raw, encoding, encodingError);
    raw = QByteArray(); // text is then the only holder of the bytes, so parsing in place copies nothing
    if (!encodingError.isEmpty())
        return notProjectFile(encodingError);
    pugi::xml_document doc;
    // The parser cuts its names and values out of the buffer itself (text lives as long as doc), which
    // spares copying the whole file once more. An empty buffer is handed over as such.
    const pugi::xml_parse_result parsed =
        text.isEmpty() ? doc.load_buffer(text.constData(), 0, pugi::parse_default, encoding)
                       : doc.load_buffer_inplace(text.data(), std::size_t(text.size()), pugi::parse_default, encoding);
    if (!parsed) {
        // The parse has written into the buffer, so the line is counted in the file as it was read.
        QByteArray original;
        QString ignored;
        if (aOriginal)
            original = *aOriginal;
        if (aOriginal || readWholeFile(aFileName, original, ignored)) {
            pugi::xml_encoding unused = pugi::encoding_auto;
            original = toUtf8Document(original, unused, ignored);
        }
        return notProjectFile(QStringLiteral("it is not a well-formed XML document (line %1: %2)")
                                  .arg(lineOfOffset(original, parsed.offset))
                                  .arg(QString::fromUtf8(parsed.description())));
    }
    const pugi::xml_node root = doc.child("Root");
    if (!root)
        return notProjectFile(QStringLiteral("it has no element \"Root\""));
    const pugi::xml_attribute fileType = root.attribute("FileType");
    if (fileType.empty())
        return notProjectFile(QStringLiteral("element Root has no attribute \"FileType\""));
    if (std::strcmp(fileType.value(), "Kerno-Project") != 0) {
        return notProjectFile(QStringLiteral("attribute \"FileType\" of element Root is \"%1\", not \"Kerno-Project\"")
                                  .arg(QString::fromUtf8(fileType.value())));
    }

    // Everything is read aside first and taken over only when the whole file was good.
    const XmlValueReuse::Scope shareRepeatedValues;
    const LoadedDeviceNumbers::Scope readDevices;
    ProjectSettings settings;
    const pugi::xml_node projectNode = root.child("Project");
    if (projectNode) {
        XmlElementReader r(projectNode);
        settings.name = r.text("Name");
        settings.brief = r.text("Brief");
        settings.description = r.text("Description");
        settings.version = r.text("Version");
        settings.versionNum = r.integer("VersionNum", 0);
        settings.outNum = r.integer("OutNum", 0);
        settings.enableUnicode = r.flag("EnableUnicode", false);
        settings.rightAlignCode = r.flag("RightAlignCode", false);
        settings.defIPPolicy = r.text("DefIPPolicy", QStringLiteral("DHCP"));
        settings.defIPAddr = r.text("DefIPAddr", QString());
        settings.defIPMask = r.text("DefIPMask", QString());
        settings.defIPGateway = r.text("DefIPGateway", QString());
        settings.lastIPAddr = r.text("LastIPAddr", QString());
        if (!r.ok())
            return badContent(r.error());
    }

    bool masterDS = FOptions.AutoCreateCommonAreaMasterDS();
    bool masterIM = FOptions.AutoCreateRoomMasterIM();
    if (const pugi::xml_node options = root.child("Options")) {
        XmlElementReader r(options);
        masterDS = r.flag("AutoCreateCommonAreaMasterDS", masterDS);
        masterIM = r.flag("AutoCreateRoomMasterIM", masterIM);
    }

    std::unique_ptr<TCommonArea> commonArea;
    if (const pugi::xml_node node = root.child("CommonArea")) {
        commonArea = std::make_unique<TCommonArea>(this);
        if (Result<void> loaded = commonArea->LoadFromNode(node); !loaded)
            return badContent(loaded.error());
    }

    TBuildings buildings(this);
    if (const pugi::xml_node node = root.child("Buildings")) {
        if (Result<void> loaded = buildings.LoadFromNode(node); !loaded)
            return badContent(loaded.error());
    }

    auto resources = std::make_unique<TResources>(this);
    if (const pugi::xml_node node = root.child("Resources")) {
        if (Result<void> loaded = resources->LoadFromNode(node); !loaded)
            return badContent(loaded.error());
    }

    if (const QString duplicate = findDuplicateNumber(readDevices.entries()); !duplicate.isEmpty())
        return badContent(duplicate);

    if (projectNode) {
        FName = settings.name;
        FBrief = settings.brief;
        FDescription = settings.description;
        FVersion = settings.version;
        FVersionNum = settings.versionNum;
        FOutNum = settings.outNum;
        FEnableUnicode = settings.enableUnicode;
        FRightAlignCode = settings.rightAlignCode;
        FDefIPPolicy = settings.defIPPolicy;
        FDefIPAddr = settings.defIPAddr;
        FDefIPMask = settings.defIPMask;
        FDefIPGateway = settings.defIPGateway;
        FLastIPAddr = settings.lastIPAddr;
    }
    FOptions.setAutoCreateCommonAreaMasterDS(masterDS);
    FOptions.setAutoCreateRoomMasterIM(masterIM);
    if (commonArea)
        FCommonArea = std::move(commonArea);
    FBuildings.AppendFrom(buildings);
    FResources = std::move(resources);

    FFileName = aFileName;
    if (const QString folder = ResFolder(); !folder.isEmpty())
        FResources->ScanFromFolder(folder);
    FModifyed = false;
    return {};
}

} // namespace kerno
