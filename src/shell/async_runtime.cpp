#include "shell/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace quillwave {

boost::asio::thread_pool& async_runtime() {
  static boost::asio::thread_pool* pool =
      new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;  // never destroyed: the tasks it holds stay unrun, not destroyed, at exit
}

void stop_async_runtime() {
  async_runtime().stop();
  async_runtime().join();
}

}  // namespace quillwave
