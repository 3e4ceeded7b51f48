#include "base/blocking_pool.hpp"

namespace quillwave {

WorkerPool& blocking_pool() {
  static auto* pool = new WorkerPool("blocking pool", 4);  // never destroyed, like the runtime
  return *pool;
}

void stop_blocking_pool() {
  blocking_pool().stop();
  (void)blocking_pool().join_for(kBlockingCallsAtExit);
}

}  // namespace quillwave
