#pragma once
// The application builder: plugins, state objects, the set-up hook and the command handler,
// then run() builds the application from the manifest and runs the event loop on this thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "shell/bridge_router.hpp"
#include "shell/manifest.hpp"
#include "shell/plugin.hpp"
#include "shell/state_registry.hpp"

namespace quillwave {

class SystemOpener;

using SetupHook = std::function<Result<void>(Application& app)>;
using PageLoadHook = std::function<void(Application& app)>;

struct KeptEvents {
  std::vector<std::string> events;
  std::chrono::milliseconds max_age{0};
  std::vector<std::string> meant_for_the_page;  // of `events`: not kept past the page's death
};

class Builder {
 public:
  Builder();
  ~Builder();

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  // Runs on the main thread each time a new document replaces the page, the first one included.
  Builder& on_page_load(PageLoadHook hook);
  // Events of these kinds emitted while the page does not listen for them yet (it is still
  // loading, say) are kept in order and delivered once it does, unless older than `max_age`.
  // Those `meant_for_the_page` are dropped when its web process dies, and so are those made
  // in the seconds after.
  Builder& keep_until_listened(std::vector<std::string> events, std::chrono::milliseconds max_age,
                               std::vector<std::string> meant_for_the_page = {});
  template <class T>
  Builder& manage(T state) {
    states_->manage(std::move(state));
    return *this;
  }
  // The handler of every command whose name does not begin with "plugin:".
  Builder& invoke_handler(InvokeHandler handler);
  // The access check of "plugin:" commands; the built-in access list unless replaced.
  Builder& access_check(AccessCheck check);
  // Where navigations away from the application's origin are handed; the desktop's default
  // handler unless replaced.
  Builder& system_opener(std::shared_ptr<SystemOpener> opener);

  // Fails when the application cannot be built; otherwise the exit status of the event loop.
  Result<int> run(Manifest manifest);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  PageLoadHook on_page_load_;
  KeptEvents kept_events_;
  std::unique_ptr<StateRegistry> states_;
  InvokeHandler handler_;
  AccessCheck access_check_;
  std::shared_ptr<SystemOpener> system_opener_;
};

}  // namespace quillwave
