#pragma once

namespace kerno {

class TParseManager;

// Registers the reply classes of the TCP requests under "TR" (in sub-code order) and the relayed
// device reports under "PT". Called once at start-up on the process-wide registry, before the first
// frame is parsed; tests may pass a registry of their own.
void RegisterTCPParseClasses(TParseManager &aManager);

} // namespace kerno
