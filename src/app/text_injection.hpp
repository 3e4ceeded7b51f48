#pragma once
// Puts a finished dictation into the application that has the keyboard focus: a paste through
// the clipboard, or typing when any step of the paste fails.
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/command_context.hpp"
#include "base/awaitable.hpp"
#include "platform/text_injector.hpp"

namespace quillwave {

using MakeTextInjector = std::function<std::unique_ptr<TextInjector>()>;
using InjectionReply = std::function<void(Result<void>)>;

// Injections one at a time, in the order they were asked: each runs to its end, its pause
// included, before the next one starts, so that their clipboard contents and key events never
// mix. Main thread only.
class InjectionQueue {
 public:
  // A job calls its argument once it has finished.
  using Job = std::function<void(std::function<void()> finished)>;
  void run(Job job);

 private:
  void start_next();

  std::deque<Job> waiting_;
  bool busy_ = false;
};

// Registered at start-up: the process's one queue of injections, and the desktop's injectors.
struct TextInjectionState {
  std::shared_ptr<InjectionQueue> queue = std::make_shared<InjectionQueue>();
  MakeTextInjector make_injector;
};

// Main thread: the paste attempt (the clipboard, a pause of 80 ms that leaves the main loop
// free, the paste chord) and, when one of its steps fails, the typing fallback, a character at
// a time with the main loop free between them. The reply is called once, on the main thread,
// unless a pause is dropped with the main loop.
void inject_on_main_thread(const AppHandlePtr& app, std::unique_ptr<TextInjector> injector,
                           std::string text, InjectionReply reply);

// The command's body, run as a task: queues the injection on the main thread and awaits its
// result. Without `make_injector`, the state's injectors are used.
Awaitable<Result<nlohmann::json>> inject_text(CommandContext& context,
                                              MakeTextInjector make_injector);

}  // namespace quillwave
