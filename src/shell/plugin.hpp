#pragma once
// A platform plugin: serves the page's "plugin:NAME|CMD" commands after the access-list check.
// Calls arrive on the main thread and are answered before call() returns.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace quillwave {

struct PluginCall {
  std::string_view command;  // the part after "|"
  const nlohmann::json& args;
  std::string_view window_label;
  AppHandle& app;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;  // the part between "plugin:" and "|"
  virtual Result<nlohmann::json> call(const PluginCall& call) = 0;
};

// The answer for a command the access list grants but this program does not implement.
inline std::string not_implemented_text(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command) +
         " is not implemented by this program";
}

}  // namespace quillwave
