#pragma once
// A small pool for calls that block (a system look-up that may read a PAC file, say), so that
// neither a task worker nor the network thread waits on them. Created on first use and kept
// for the life of the process.
#include <chrono>

#include "base/worker_pool.hpp"

namespace quillwave {

WorkerPool& blocking_pool();

// How long the end of the process waits for a blocking call that is still running.
inline constexpr std::chrono::milliseconds kBlockingCallsAtExit{1000};

// Ends the pool as the process quits: work not yet begun is dropped, and the calls running
// have `kBlockingCallsAtExit` to return. A call that waits longer (on a service that does not
// answer, or on a prompt before the user) keeps its thread, which the exit then ends: the
// program's end waits for no outside service.
void stop_blocking_pool();

}  // namespace quillwave
