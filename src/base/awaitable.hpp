#pragma once
// Coroutines on Boost.Asio: the task type, the executor that tasks run on, and the bridge from
// a callback on another thread back into a waiting task.
//
// The one rule for every task: make it as a named value on its own line, then await it.
//
//   auto sending = sender.send_text(std::move(message));
//   if (!co_await std::move(sending)) ...
//
// never `co_await f(temporary)`, and no co_await inside a braced initializer or another call's
// arguments. GCC 12 frees the temporaries of a co_await expression (a coroutine's arguments
// among them) too early, while the task waits: it builds without a warning and reads freed
// memory at run time. Asio's own operations (`async_*`, `co_spawn`) take their arguments when
// they start and may be awaited directly. `scripts/check-awaits`, run by `make test`, rejects an
// awaited call with a temporary among its arguments.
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
