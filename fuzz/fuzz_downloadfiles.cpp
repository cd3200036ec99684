// Feeds arbitrary bytes to the readers of the saved download files: a download set (".dfg"), a link
// file (".lnf"), the device model list and both list files ("FileList.lmf"). Whatever a reader
// accepts must be written so that it reads back the same, and a list file names only files of its own
// folder.
#include "FuzzSupport.h"

#include "project/TDevModelList.h"
#include "project/TDownloadFileIO.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

using namespace kerno;
using kerno::fuzz::check;

namespace {

void downloadSet(const QByteArray &input)
{
    const QString name = QStringLiteral("/nonexistent-kerno-fuzz/Set.dfg");
    TProjectFileConfig set;
    if (!set.LoadFromData(input, name))
        return;
    const QByteArray saved = set.SaveToData();
    TProjectFileConfig again;
    check(again.LoadFromData(saved, name), "a saved download set reads back");
    check(again.SaveToData() == saved, "a download set reads back as it was saved");
}

void linkFile(const QByteArray &input)
{
    const QString name = QStringLiteral("M1.RM_Update.A.lnf");
    TDownloadLinkFile link;
    if (!link.LoadFromData(input, name))
        return;
    TDownloadLinkFile again;
    const bool reread = again.LoadFromData(link.SaveToData(), name);
    // Empty values are not written, and the three that must be present then are missing.
    if (!link.ModelType().isEmpty() && !link.Server().isEmpty() && !link.Code().isEmpty())
        check(reread, "a saved link file reads back");
    if (reread) {
        check(again.ModelType() == link.ModelType() && again.Server() == link.Server()
                  && again.Code() == link.Code() && again.Remark() == link.Remark(),
              "a link file reads back as it was saved");
    }
}

void modelList(const QByteArray &input)
{
    TDevModelList models;
    if (!models.LoadFromData(input))
        return;
    TDevModelList again;
    check(again.LoadFromData(models.SaveToData()), "a saved model list reads back");
    check(again.Models() == models.Models(), "a model list reads back as it was saved");
}

void listFile(const QByteArray &input, const char *fileType)
{
    const std::optional<QStringList> names = parseListFile(input, fileType);
    if (!names)
        return;
    for (const QString &name : *names)
        check(isBareFileName(name), "a list file names only files of its own folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    downloadSet(input);
    linkFile(input);
    modelList(input);
    listFile(input, TProjectFileManager::kListFileType);
    listFile(input, TDownloadLinkFileManager::kListFileType);
    return 0;
}
