#pragma once
// Coroutines on Boost.Asio: the task type and the executor that tasks run on.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace quillwave {

using Executor = boost::asio::any_io_executor;

template <class T>
using Awaitable = boost::asio::awaitable<T, Executor>;

}  // namespace quillwave
