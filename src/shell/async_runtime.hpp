#pragma once
// The shell's async runtime: the worker pool that task commands run on as coroutines, created
// on first use and kept for the life of the process. A task never blocks a worker: it awaits
// the network, the main thread and timers, and hands blocking calls to the blocking pool.
#include "base/awaitable.hpp"
#include "base/worker_pool.hpp"

namespace quillwave {

WorkerPool& async_runtime();

// Ends the runtime as the process quits: work not yet begun is dropped, suspended tasks are
// never resumed, and the workers are joined once the steps they are running have returned.
void stop_async_runtime();

inline Executor runtime_executor() {
  return async_runtime().get_executor();
}

}  // namespace quillwave
