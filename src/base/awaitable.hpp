#pragma once
// Coroutines on Boost.Asio: the task type, the executor that tasks run on, and the bridge from
// a callback on another thread back into a waiting task.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>

namespace quillwave {

using Executor = boost::asio::any_io_executor;

template <class T>
using Awaitable = boost::asio::awaitable<T, Executor>;

// Resumes a suspended task with its value. Call it exactly once, from any thread: the task
// goes on on its own executor, never inside the call. (A resumption dropped uncalled ends the
// task without a trace.)
template <class T>
using Resume = std::move_only_function<void(T)>;

// Suspends the task and calls start(resume), without holding the worker until it is resumed.
template <class T, class Start>
Awaitable<T> suspend_until(Start start) {
  using Token = boost::asio::use_awaitable_t<Executor>;
  co_return co_await boost::asio::async_initiate<const Token&, void(T)>(
      [](auto handler, Start start) {
        auto executor = boost::asio::get_associated_executor(handler);
        start(Resume<T>([handler = std::move(handler), executor](T value) mutable {
          boost::asio::post(executor,
                            [handler = std::move(handler), value = std::move(value)]() mutable {
                              std::move(handler)(std::move(value));
                            });
        }));
      },
      Token(), std::move(start));
}

}  // namespace quillwave
