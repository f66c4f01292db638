// SIGINT and SIGTERM end a run at once: the handler only sets the flag the engine watches, and
// the run then ends its workers, leaves nothing half written and exits 130 or 143.
#pragma once

#include <atomic>

namespace ostrel {

void CatchStopSignals();
const std::atomic<bool>& StopRequested();
// The signal that stopped the run (0: none).
int StopSignal();

}  // namespace ostrel
