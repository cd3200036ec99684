#include "proxy/LocalIPList.h"

#include "common/Address.h"

namespace kerno {

QStringList GetLocalIPList()
{
    QStringList result;
    const QStringList addresses = localIPv4Addresses();
    for (const QString &address : addresses) {
        // The whole 127/8 block belongs to the loopback interface.
        const auto ip = parseIPv4(address);
        if (!ip || (*ip >> 24) == 127)
            continue;
        result.append(address);
    }
    return result;
}

} // namespace kerno
