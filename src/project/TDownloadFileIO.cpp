/*
 * Moves project files between disk and memory, with XML handled through pugixml. Saving serializes
 * a document into a byte array and then writes that array atomically. Loading reads the whole file
 * and parses it from memory. List files are XML whose Root names a FileType and whose entries are
 * bare file names, resolved against the list file's own folder. Failures come back as a Result
 * error or an empty optional.
 */
#include "project/TDownloadFileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kerno {

namespace {

// Collects pugixml's output chunks by appending them to a caller-owned array, which must outlive
// the writer.
class ByteArrayWriter : public pugi::xml_writer
{
public:
    explicit ByteArrayWriter(QByteArray &target) : m_target(target) {}
    void write(const void *data, size_t size) override
    {
        m_target.append(static_cast<const char *>(data), qsizetype(size));
    }

private:
    QByteArray &m_target;
};

} // namespace

// Creates the parent folder first. QSaveFile writes to a temporary file and replaces fileName only
// on commit, so a short write or a failed commit leaves any old file in place.
Result<void> writeFileAtomically(const QString &fileName, const QByteArray &content)
{
    const QFileInfo info(fileName);
    if (!QDir().mkpath(info.absolutePath()))
        return Result<void>::failure(QStringLiteral("Can't create folder %1").arg(info.absolutePath()));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::failure(QStringLiteral("Can't write %1: %2").arg(fileName, file.errorString()));
    if (file.write(content) != content.size() || !file.commit())
        return Result<void>::failure(QStringLiteral("Can't write %1: %2").arg(fileName, file.errorString()));
    return {};
}

QByteArray xmlDocumentBytes(const pugi::xml_document &doc)
{
    QByteArray content;
    ByteArrayWriter writer(content);
    // An empty document's first child is null, and its type is not a declaration, so it also gets
    // the header. format_no_declaration stops pugixml from adding a second one, while a
    // declaration already in the document is written as an ordinary node.
    bool hasDeclaration = doc.first_child().type() == pugi::node_declaration;
    if (!hasDeclaration)
        content.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return content;
}

Result<void> saveXmlDocument(const pugi::xml_document &doc, const QString &fileName)
{
    return writeFileAtomically(fileName, xmlDocumentBytes(doc));
}

Result<QByteArray> readFileBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(QStringLiteral("Can't read %1: %2").arg(fileName, file.errorString()));
    QByteArray content = file.readAll();
    // readAll gives no failure flag of its own, so the device error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(QStringLiteral("Can't read %1: %2").arg(fileName, file.errorString()));
    return content;
}

Result<void> loadXmlData(pugi::xml_document &doc, const QByteArray &content, const QString &fileName)
{
    // load_buffer copies the bytes, so content need not outlive doc; on failure the description
    // and offset tell where parsing stopped.
    const pugi::xml_parse_result parsed = doc.load_buffer(content.constData(), size_t(content.size()));
    if (!parsed) {
        return Result<void>::failure(QStringLiteral("%1 is no XML file: %2 at offset %3")
                                         .arg(fileName, QString::fromUtf8(parsed.description()))
                                         .arg(parsed.offset));
    }
    return {};
}

Result<void> loadXmlDocument(pugi::xml_document &doc, const QString &fileName)
{
    const Result<QByteArray> content = readFileBytes(fileName);
    if (!content)
        return Result<void>::failure(content.error());
    return loadXmlData(doc, content.value(), fileName);
}

bool isBareFileName(const QString &name)
{
    // Accepts only a plain name that names no folder. Empty, dot and dot-dot fail, as does any
    // control character or any listed path or wildcard character, e.g. "a/b" or "c:x".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

std::optional<QStringList> parseListFile(const QByteArray &content, const char *fileType)
{
    pugi::xml_document doc;
    if (!loadXmlData(doc, content, QString()))
        return std::nullopt;
    const pugi::xml_node root = doc.child("Root");
    if (!root || QString::fromUtf8(root.attribute("FileType").value()) != QLatin1String(fileType))
        return std::nullopt;
    QStringList names;
    for (pugi::xml_node entry = root.child("FilesNode").first_child(); entry; entry = entry.next_sibling()) {
        if (entry.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute name = entry.attribute("FileName");
        const QString bare = QString::fromUtf8(name.value());
        // The first entry without a FileName or with an unsafe name ends the list, and the names
        // read before it are kept; e.g. entries a, ../b, c give only a.
        if (!name || !isBareFileName(bare))
            break;
        names.append(bare);
    }
    return names;
}

std::optional<QStringList> readListFile(const QString &fileName, const char *fileType)
{
    const Result<QByteArray> content = readFileBytes(fileName);
    if (!content)
        return std::nullopt;
    const std::optional<QStringList> names = parseListFile(content.value(), fileType);
    if (!names)
        return std::nullopt;
    const QDir folder = QFileInfo(fileName).absoluteDir();
    QStringList paths;
    for (const QString &name : *names) {
        const QString path = folder.filePath(name);
        // Names of files that do not exist are dropped without error, so the result may be shorter
        // than the list.
        if (QFileInfo::exists(path))
            paths.append(path);
    }
    return paths;
}

} // namespace kerno
