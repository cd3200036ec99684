// Feeds arbitrary bodies of multicast discovery replies to the proxy search reply and the device
// identity reply readers.
#include "FuzzSupport.h"

#include "proxy/TDeviceInfo.h"
#include "proxy/TProxyInfo.h"

using namespace kerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    TProxyInfo proxy;
    proxy.DoParse(input);
    TDeviceInfo device;
    device.DoParse(input);
    return 0;
}
