#pragma once

#include "transfer/TFWInfo.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <shared_mutex>

namespace kerno {

// One firmware of the store: a folder named by its six-digit code holding the binary image (named
// like the code) and its text companion (code + ".txt").
//
// The files are loaded while someone holds a reference: the text companion wholly in memory, the
// binary image as an open file. The reference count belongs to TFWManager and is changed only under
// the store's lock (AddRef/DecRef); a holder may read the descriptions and segments without it,
// because a loaded firmware is unloaded only when its last holder lets go.
class TFWFile
{
public:
    // aPath: the firmware's folder, with a trailing separator. aResCode: the six-digit code.
    TFWFile(QString aPath, QByteArray aResCode);
    ~TFWFile();
    TFWFile(const TFWFile &) = delete;
    TFWFile &operator=(const TFWFile &) = delete;

    const QString &Path() const { return FPath; }
    const QByteArray &ResCode() const { return FResCode; }
    QString binFileName() const;
    QString txtFileName() const;

    // Valid while a reference is held.
    bool ResLoaded() const { return FResLoaded; }
    const TFWInfo &TXTInfo() const { return FTXTInfo; }
    const TFWInfo &BinInfo() const { return FBinInfo; }

    // len bytes from StartPos into buffer. False when the segment reaches beyond the file, the
    // firmware is not loaded or the read comes short. Safe from several threads at once.
    bool ReadTXTSeg(quint32 StartPos, quint32 len, char *buffer);
    bool ReadBinSeg(quint32 StartPos, quint32 len, char *buffer);

    // Called by TFWManager under its lock. AddRef loads the files when the count was 0 (a failed load
    // leaves the firmware unloaded, the count is raised all the same); DecRef unloads them when the
    // last reference goes.
    int RefCount() const { return FRefCount; }
    void AddRef();
    void DecRef();

private:
    bool LoadFW();
    void UnLoadFW();

    QString FPath;
    QByteArray FResCode;
    int FRefCount = 0;
    QByteArray FTXTStream;
    std::unique_ptr<QFile> FBinStream;
    TFWInfo FTXTInfo;
    TFWInfo FBinInfo;
    std::shared_mutex FLock; // exclusive for loading and unloading, shared for segment reads
    bool FResLoaded = false;
};

} // namespace kerno
