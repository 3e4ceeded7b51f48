#pragma once
// The shell's async runtime: a worker pool created on first use and kept for the life of
// the process.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <utility>

namespace quillwave {

boost::asio::thread_pool& async_runtime();

template <class Task>
void spawn(Task&& task) {
  boost::asio::post(async_runtime(), std::forward<Task>(task));
}

}  // namespace quillwave
