#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <pugixml.hpp>

namespace kerno {

// File access shared by the download set, link file and model list readers and writers.

// Writes `content` to a temporary file beside `fileName` and renames it into place, creating the
// folder when missing; on failure the old file is untouched.
Result<void> writeFileAtomically(const QString &fileName, const QByteArray &content);

// The document indented, in UTF-8, with an XML declaration: what saveXmlDocument writes.
QByteArray xmlDocumentBytes(const pugi::xml_document &doc);

// Writes xmlDocumentBytes(doc) through writeFileAtomically.
Result<void> saveXmlDocument(const pugi::xml_document &doc, const QString &fileName);

// Reads a whole file; the error names the file.
Result<QByteArray> readFileBytes(const QString &fileName);

// Parses an XML document held in memory (encoding from its declaration or byte-order mark); fileName
// only names the document in the error.
Result<void> loadXmlData(pugi::xml_document &doc, const QByteArray &content, const QString &fileName);

// Reads and parses an XML file (encoding from its declaration or byte-order mark).
Result<void> loadXmlDocument(pugi::xml_document &doc, const QString &fileName);

// A name that stays inside the folder it is joined to: no separators, no "." or "..", none of the
// characters Windows refuses in file names.
bool isBareFileName(const QString &name);

// The files a list file ("FileList.lmf" with the given "FileType") names, in order, as existing paths
// in the list's own folder. The list names files of its own folder: an entry that points elsewhere, or
// has no name, ends it. Empty optional when the file cannot be read or is not such a list.
std::optional<QStringList> readListFile(const QString &fileName, const char *fileType);

// The bare file names such a list holds, in order, up to the first entry that is not a bare name.
// Empty optional when the content is not such a list.
std::optional<QStringList> parseListFile(const QByteArray &content, const char *fileType);

} // namespace kerno
