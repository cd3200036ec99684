#pragma once

namespace kerno {

class TDevice;

// Which result list an item sits in; the member order is the one the result views rely on.
enum TDevCompareResult { dcrSame, dcrRightNotExist, dcrLeftNotExist, dcrLeftRepeat, dcrMFG_SNChanged };

// One finding of a comparison. It refers to devices of the compared projects and owns neither, so
// it stays valid only while both projects exist.
class TDevCompareItem
{
public:
    TDevCompareItem(TDevice *aLDevice, TDevice *aRDevice, TDevCompareResult aResult)
        : FRDevice(aRDevice), FLDevice(aLDevice), FCompareResult(aResult)
    {
    }

    // Device of the right project, or null (dcrRightNotExist).
    TDevice *RDevice() const { return FRDevice; }
    // Device of the left project, or null (dcrLeftNotExist).
    TDevice *LDevice() const { return FLDevice; }
    TDevCompareResult CompareResult() const { return FCompareResult; }

private:
    TDevice *FRDevice; // not owned
    TDevice *FLDevice; // not owned
    TDevCompareResult FCompareResult;
};

} // namespace kerno
