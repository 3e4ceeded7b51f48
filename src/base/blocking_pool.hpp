#pragma once
// A small pool for calls that block (a system look-up that may read a PAC file, say), so that
// neither a task worker nor the network thread waits on them. Created on first use and kept
// for the life of the process.
#include "base/worker_pool.hpp"

namespace quillwave {

WorkerPool& blocking_pool();

// Ends the pool as the process quits, once the calls it is running have returned.
void stop_blocking_pool();

}  // namespace quillwave
