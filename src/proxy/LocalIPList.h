#pragma once

#include <QStringList>

namespace kerno {

// The computer's IPv4 interface addresses on which discovery listens, as dotted text in the order
// the system reports them: interfaces that are up, loopback addresses left out.
QStringList GetLocalIPList();

} // namespace kerno
