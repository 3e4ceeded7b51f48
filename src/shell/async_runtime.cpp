#include "shell/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace quillwave {

boost::asio::thread_pool& async_runtime() {
  static boost::asio::thread_pool* pool =
      new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;  // never destroyed: tasks may still run while the process exits
}

}  // namespace quillwave
