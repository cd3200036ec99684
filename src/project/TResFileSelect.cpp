/*
 * Builds the download selection for one device model from a list of paths, keeping only existing
 * files that the verifier accepts.
 */
#include "project/TResFileSelect.h"

#include "project/TResVerifier.h"

#include <QFileInfo>

namespace kerno {

TResFileSelectList SelectResFilesForModel(const QByteArray &deviceModel, const QStringList &fileNames)
{
    TResFileSelectList list;
    for (const QString &fileName : fileNames) {
        if (!QFileInfo(fileName).isFile())
            continue;
        TResVerifier verifier;
        if (!verifier.CheckFile(fileName))
            continue;
        const TResType type = verifier.ResType();
        // Resource packages (rtR8000) and custom files are kept for any model, other types only
        // when the verified device type equals deviceModel exactly; every kept item is tagged with
        // the requested model, not the file's own.
        if (type == rtR8000 || type == rtCustom || verifier.DevType() == deviceModel) {
            auto select = std::make_unique<TResFileSelect>();
            select->FModelType = deviceModel;
            select->FResType = type;
            select->FResFileName = fileName;
            select->FResID = ResTypeID(type);
            list.push_back(std::move(select));
        }
    }
    return list;
}

} // namespace kerno
