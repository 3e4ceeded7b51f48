#include "app/focus_return.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "shell/on_main_thread.hpp"

namespace quillwave {

namespace {

// A window manager carries the request out in a few milliseconds; on a loaded machine it may
// take longer, and the paste waits for it.
constexpr std::chrono::milliseconds kFocusBackWithin{1000};
constexpr std::chrono::milliseconds kFocusPoll{10};

}  // namespace

void watch_focus(AppHandle& app, std::unique_ptr<FocusReturn> focus) {
  app.states().manage(FocusReturnState{std::move(focus)});
}

void note_focus(AppHandle& app) {
  if (auto* state = app.states().try_get<FocusReturnState>()) state->focus->note_focus();
}

Awaitable<Result<nlohmann::json>> restore_focus_command(CommandContext& context) {
  auto* state = context.app->states().try_get<FocusReturnState>();
  if (!state) co_return nullptr;  // nothing watches the focus: the paste finds it where it is
  std::shared_ptr<FocusReturn> focus = state->focus;

  // True when the focus was the program's and has been asked back.
  auto asking = on_main_thread(*context.app, [focus]() -> Result<bool> {
    if (!focus->own_window_focused()) return false;
    if (auto given = focus->give_back(); !given) return fail(given.error());
    return true;
  });
  auto asked = co_await std::move(asking);
  if (!asked) co_return fail("Main thread dispatch failed");
  if (!*asked) co_return fail(asked->error());
  if (!**asked) co_return nullptr;

  Executor executor = co_await boost::asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + kFocusBackWithin;
  while (true) {
    auto checking = on_main_thread(*context.app, [focus] { return focus->own_window_focused(); });
    auto still_own = co_await std::move(checking);
    if (!still_own) co_return fail("Main thread dispatch failed");
    if (!*still_own) co_return nullptr;
    if (std::chrono::steady_clock::now() > deadline)
      co_return fail("the window that had the keyboard focus did not take it back");
    boost::asio::steady_timer pause(executor, kFocusPoll);
    co_await pause.async_wait(boost::asio::use_awaitable_t<Executor>());
  }
}

}  // namespace quillwave
