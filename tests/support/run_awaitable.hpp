#pragma once
// Runs one coroutine on an executor and waits for its result, for tests and benchmarks.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/awaitable.hpp"

namespace quillwave::testing {

template <class T>
T run_awaitable(Executor executor, Awaitable<T> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

}  // namespace quillwave::testing
