// Feeds arbitrary bodies of multicast discovery replies to the proxy search reply and the device
// identity reply readers. A body that is no JSON object must leave a proxy record as it was.
#include "FuzzSupport.h"

#include "proxy/TDeviceInfo.h"
#include "proxy/TProxyInfo.h"

using namespace kerno;
using kerno::fuzz::check;

namespace {

bool untouched(const TProxyInfo &info)
{
    const TProxyInfo fresh;
    return info.LinkedIP() == fresh.LinkedIP() && info.Version() == fresh.Version()
           && info.Linked() == fresh.Linked() && info.Priority() == fresh.Priority()
           && info.ProxyIP() == fresh.ProxyIP() && info.Name() == fresh.Name() && info.IP_Addr() == fresh.IP_Addr()
           && info.DevType() == fresh.DevType() && info.BD_RM_MS_Nbr() == fresh.BD_RM_MS_Nbr()
           && info.Name2() == fresh.Name2() && info.MFG_SN() == fresh.MFG_SN()
           && info.CacheCount() == fresh.CacheCount() && info.CacheTime() == fresh.CacheTime();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    TProxyInfo proxy;
    if (!proxy.DoParse(input))
        check(untouched(proxy), "a body that is no JSON object fills nothing");
    TDeviceInfo device;
    device.DoParse(input);
    return 0;
}
