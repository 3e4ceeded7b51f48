#pragma once
// Runs one coroutine on an executor and waits for its result, for tests and benchmarks.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "base/awaitable.hpp"

namespace quillwave::testing {

template <class T>
T run_awaitable(Executor executor, Awaitable<T> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

// The tests' runtime: two workers, as on the smallest machine the program runs on.
inline Executor test_runtime() {
  static auto* pool = new boost::asio::thread_pool(2);  // kept: detached tasks may outlive a test
  return pool->get_executor();
}

template <class T>
T run_awaitable(Awaitable<T> task) {
  return run_awaitable(test_runtime(), std::move(task));
}

}  // namespace quillwave::testing
