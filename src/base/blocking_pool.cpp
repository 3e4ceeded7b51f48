#include "base/blocking_pool.hpp"

namespace quillwave {

WorkerPool& blocking_pool() {
  static auto* pool = new WorkerPool("blocking pool", 4);  // never destroyed, like the runtime
  return *pool;
}

void stop_blocking_pool() {
  blocking_pool().stop();
  blocking_pool().join();
}

}  // namespace quillwave
