/*
 * Reads and writes a link file as "Name=Value" lines. LoadFromData splits the content into lines,
 * strips CR, looks names up through lineValue, and assigns fields only once Model, Server and Code
 * were all found. SaveToData writes the non-empty fields with CR LF. SaveToFile writes them
 * through writeFileAtomically and records the bare name only after the write succeeds. SaveToNode
 * gives the entry for the list file, and isLocal compares Server with this computer's addresses.
 */
#include "project/TDownloadLinkFile.h"

#include "common/Address.h"
#include "common/Text.h"
#include "project/TDownloadFileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <optional>

namespace kerno {

namespace {

// The value of the first line whose name equals `name` without regard to case.
std::optional<QByteArray> lineValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        // Splits at the first '=', so a value may itself hold '=': "Code=a=b" gives the name
        // "Code" and the value "a=b".
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace

bool TDownloadLinkFile::LoadFromFile(const QString &aFileName)
{
    const Result<QByteArray> content = readFileBytes(aFileName);
    return content && LoadFromData(content.value(), aFileName);
}

bool TDownloadLinkFile::LoadFromData(const QByteArray &aContent, const QString &aFileName)
{
    QList<QByteArray> lines = aContent.split('\n');
    for (QByteArray &line : lines) {
        // Without this, lines of a CR LF file would keep a trailing '\r' in every value, and
        // isLocal's comparison of Server would never match.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const auto model = lineValue(lines, "Model");
    const auto server = lineValue(lines, "Server");
    const auto code = lineValue(lines, "Code");
    // Fields are assigned only after this check, so a failed load leaves the object as it was.
    // Remark is optional.
    if (!model || !server || !code)
        return false;
    FModelType = *model;
    FServer = *server;
    FCode = *code;
    FRemark = lineValue(lines, "Remark").value_or(QByteArray());
    FFileName = QFileInfo(aFileName).fileName();
    return true;
}

QByteArray TDownloadLinkFile::SaveToData() const
{
    QByteArray content;
    const std::pair<const char *, const QByteArray *> lines[] = {
        {"Model", &FModelType}, {"Server", &FServer}, {"Code", &FCode}, {"Remark", &FRemark}};
    for (const auto &[name, value] : lines) {
        // Empty values are left out. On reload Remark then comes back empty, and a missing Model,
        // Server or Code makes LoadFromData fail.
        if (!value->isEmpty())
            content.append(name).append('=').append(*value).append("\r\n");
    }
    return content;
}

Result<void> TDownloadLinkFile::SaveToFile(const QString &aFileName)
{
    if (auto written = writeFileAtomically(aFileName, SaveToData()); !written)
        return written;
    // Set only after a successful write, so UpdateFile can compare the name from before the save
    // with the new one.
    FFileName = QFileInfo(aFileName).fileName();
    return {};
}

void TDownloadLinkFile::SaveToNode(pugi::xml_node node) const
{
    node.append_attribute("FileName").set_value(FFileName.toUtf8().constData());
    node.append_attribute("Model").set_value(toText(FModelType).toUtf8().constData());
    node.append_attribute("Server").set_value(toText(FServer).toUtf8().constData());
    node.append_attribute("Code").set_value(toText(FCode).toUtf8().constData());
}

bool TDownloadLinkFile::isLocal() const
{
    const QString server = toText(FServer);
    const QStringList addresses = localIPv4Addresses();
    for (const QString &address : addresses) {
        // Loopback addresses never count: a device cannot reach the tool through them.
        if (address.startsWith(QLatin1String("127.")))
            continue;
        if (address == server)
            return true;
    }
    return false;
}

QString TDownloadLinkFile::GetDisplayName() const
{
    // Drops the last four characters, the extension: "M1.RM_Update.R.lnf" gives "M1.RM_Update.R".
    return FFileName.left(FFileName.size() - 4);
}

} // namespace kerno
