#pragma once
// The global-shortcut plugin: the list of registered system-wide shortcuts over the platform's
// key grabs, all delivered to one handler. The set-up hook installs it; its state is then found
// by type (GlobalShortcutState). Main thread only.
#include <memory>
#include <vector>

#include "platform/global_shortcuts.hpp"
#include "shell/application.hpp"
#include "shell/plugin.hpp"

namespace quillwave {

class ShortcutRegistry {
 public:
  explicit ShortcutRegistry(std::unique_ptr<GlobalShortcuts> grabs) : grabs_(std::move(grabs)) {}

  // Fails when the shortcut is registered already or the system refuses it.
  Result<void> register_shortcut(const Hotkey& hotkey);
  // Fails, changing nothing, when the shortcut is not registered.
  Result<void> unregister_shortcut(const Hotkey& hotkey);
  bool is_registered(const Hotkey& hotkey) const;

 private:
  std::unique_ptr<GlobalShortcuts> grabs_;
  std::vector<Hotkey> registered_;
};

struct GlobalShortcutState {
  std::shared_ptr<ShortcutRegistry> registry;
};

using MakeGlobalShortcuts =
    std::function<Result<std::unique_ptr<GlobalShortcuts>>(GlobalShortcuts::Handler)>;
using ShortcutHandler = std::function<void(const Hotkey& hotkey, KeyState state)>;

// Builds the plugin with its handler and adds it, and its state, to the running application.
Result<void> install_global_shortcut_plugin(Application& app, ShortcutHandler handler,
                                            const MakeGlobalShortcuts& make_grabs);

}  // namespace quillwave
