#include "shell/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace quillwave {

WorkerPool& async_runtime() {
  static auto* pool =
      new WorkerPool("task runtime", std::max(2u, std::thread::hardware_concurrency()));
  return *pool;  // never destroyed: the tasks it holds stay unrun, not destroyed, at exit
}

void stop_async_runtime() {
  async_runtime().stop();
  async_runtime().join();
}

}  // namespace quillwave
