#pragma once
// The running application as the set-up hook and the shell's own plugins see it.
#include <memory>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/manifest.hpp"
#include "shell/plugin.hpp"
#include "shell/window.hpp"

namespace quillwave {

class Application : public AppHandle {
 public:
  // Main thread only. Null when no plugin of that name is registered.
  virtual Plugin* plugin(std::string_view name) = 0;
  // Adds a plugin after start-up (main thread), e.g. from the set-up hook.
  virtual void add_plugin(std::unique_ptr<Plugin> plugin) = 0;
  virtual const Manifest& manifest() const = 0;
  // Ends the event loop; the process then exits with this status.
  virtual void exit(int status) = 0;
};

}  // namespace quillwave
