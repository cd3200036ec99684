#pragma once

#include <QString>

namespace kerno {

// One file to be packed; the download file items derive from it so that a download's file list can
// be handed to the zipper as it is.
class TFileItem
{
public:
    TFileItem() = default;
    explicit TFileItem(const QString &fileName) : FFileName(fileName) {}
    virtual ~TFileItem() = default;

    const QString &FileName() const { return FFileName; }
    void setFileName(const QString &value) { FFileName = value; }

protected:
    TFileItem(const TFileItem &) = default;
    TFileItem &operator=(const TFileItem &) = default;

private:
    QString FFileName; // full path
};

} // namespace kerno
