/*
 * Implements package pack. It checks that every positional argument is an existing file and works
 * out the output path, turning an existing folder into a file inside it. It then builds the stream
 * with TMultiFileZipper by calling AddFile, Build and GetStream in that order. The stream is
 * written through QSaveFile, so OUT is replaced only after a complete write. Whether there are one
 * or several files changes only the default output name and the report; the zipper produces the
 * stream in both cases.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/Commands.h"
#include "packaging/TMultiFileZipper.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    // The output option is checked first, so a missing -o is reported even when the file list is
    // also wrong.
    if (!aArgs.has(QStringLiteral("--output")))
        return aContext.usageError(QStringLiteral("kerno package pack needs the output file (-o OUT)."));
    const QStringList &files = aArgs.positional;
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile())
            return aContext.fail(ExitFailed, QStringLiteral("The file %1 does not exist.").arg(file));
    }
    // With a.bin and b.bin, zipped is true, and a folder OUT gets the archive name. With a.bin
    // alone, OUT/a.bin is used.
    const bool zipped = files.size() > 1;

    // An existing folder receives the stream under the name a device gets it by.
    QString output = aArgs.value(QStringLiteral("--output"));
    if (QFileInfo(output).isDir()) {
        output = QDir(output).filePath(zipped ? QString::fromLatin1(TMultiFileZipper::kArchiveName)
                                              : QFileInfo(files.first()).fileName());
    }
    // canonicalFilePath is empty for a path that does not exist yet, so a new output never
    // matches. An existing output equal to an input is refused before anything is written.
    for (const QString &file : files) {
        if (QFileInfo(file).canonicalFilePath() == QFileInfo(output).canonicalFilePath())
            return aContext.fail(ExitFailed, QStringLiteral("The output %1 is one of the files to pack.").arg(output));
    }

    TMultiFileZipper zipper;
    zipper.AddFile(files);
    // One trailing '!' or '.' is dropped from Build's error, so the sentence built here ends with
    // a single period.
    if (Result<void> built = zipper.Build(); !built) {
        QString reason = built.error();
        if (reason.endsWith(QLatin1Char('!')) || reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return aContext.fail(ExitFailed, QStringLiteral("The files cannot be packed: %1.").arg(reason));
    }
    // The stream is requested only after Build has succeeded.
    const Result<QByteArray> stream = zipper.GetStream();
    if (!stream)
        return aContext.fail(ExitFailed, QStringLiteral("The files cannot be packed: %1.").arg(stream.error()));

    QSaveFile out(output);
    // A short write counts as failure. Without commit, QSaveFile leaves the existing OUT as it
    // was.
    if (!out.open(QIODevice::WriteOnly) || out.write(stream.value()) != stream->size() || !out.commit()) {
        return aContext.fail(ExitFailed, QStringLiteral("The output %1 cannot be written: %2.").arg(output, out.errorString()));
    }

    // The JSON lists the bare file names in the order given, not their paths.
    if (aContext.json()) {
        json result;
        result["output"] = jsonText(output);
        json names = json::array();
        for (const QString &file : files)
            names.push_back(jsonText(QFileInfo(file).fileName()));
        result["files"] = std::move(names);
        result["zipped"] = zipped;
        result["size"] = stream->size();
        aContext.printJson(result);
    } else {
        aContext.out() << "Wrote " << output << " (" << stream->size() << " bytes, "
                       << (zipped ? QStringLiteral("%1 files stored as %2").arg(files.size()).arg(QLatin1String(TMultiFileZipper::kArchiveName))
                                  : QStringLiteral("the file unchanged"))
                       << ")\n";
    }
    return ExitDone;
}

} // namespace

// Registers package pack with at least one FILE argument and the -o option.
CliCommand packagePackCommand()
{
    CliCommand command;
    command.path = QStringList{QStringLiteral("package"), QStringLiteral("pack")};
    command.arguments = QStringLiteral("FILE...");
    command.summary = QStringLiteral("Pack resource files into the stream a device receives.");
    command.help = QStringLiteral(
        "One file is written unchanged; several files become the archive R8300.zip with every file stored\n"
        "under its bare name, in the order given (two files of one name are refused). When OUT is an\n"
        "existing folder the result is written into it as R8300.zip (or under the single file's name).\n"
        "The output replaces OUT only once it is completely written.");
    command.options = {
        {QStringLiteral("--output"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("Where to write the result.")},
    };
    command.minPositional = 1;
    command.maxPositional = -1;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
