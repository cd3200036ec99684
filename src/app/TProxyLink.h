#pragma once

#include <QString>

#include <memory>

namespace kerno {

class TTCPCmd;

// What the main window needs of the live proxy session: whether the link holds, the commands the
// proxy sent on its own initiative, and how to end it. The proxy session (TNetProxy) implements it;
// the connect workflow hands the main window one with TMainForm::AttachProxy. User-interface thread.
class TProxyLink
{
public:
    virtual ~TProxyLink() = default;

    virtual bool Connected() const = 0;
    virtual bool ProxyBreaked() const = 0;
    // The next unasked command, or null when none waits; the caller owns it.
    virtual std::unique_ptr<TTCPCmd> PickCmd() = 0;
    virtual void Disconnect() = 0;
    // The connection as the status bar shows it after "Connected to:".
    virtual QString description() const = 0;
};

} // namespace kerno
