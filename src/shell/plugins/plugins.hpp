#pragma once
// The platform plugins that start-up registers, in this order: autostart, opener, os, store.
// (The shell's own event and window plugins are built into the shell.)
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_identity.hpp"
#include "shell/plugin.hpp"

namespace quillwave {

class SystemOpener;

// Launch at login as a per-user launch agent, no extra arguments.
std::unique_ptr<Plugin> make_autostart_plugin(const AppIdentity& identity);
// Opens URLs (within the opener's scope) and files with the system's handler.
std::unique_ptr<Plugin> make_opener_plugin();
// The same with another opener (tests record what would be opened).
std::unique_ptr<Plugin> make_opener_plugin(std::shared_ptr<SystemOpener> opener);
std::unique_ptr<Plugin> make_os_plugin();
// The shell's application information commands ("plugin:app|...").
std::unique_ptr<Plugin> make_app_plugin(const AppIdentity& identity);

// JSON key-value store files in the application's data folder; one store object per path for
// the whole run, shared by the native set-up hook and the page.
class StorePlugin : public Plugin {
 public:
  // Opens (loading on first use) the store for a path relative to the data folder.
  virtual Result<void> open(std::string_view path) = 0;
  // The value under key in the store of path, or null when the store or key is absent.
  virtual nlohmann::json get(std::string_view path, std::string_view key) = 0;
};
std::unique_ptr<StorePlugin> make_store_plugin(std::filesystem::path data_folder);

}  // namespace quillwave
