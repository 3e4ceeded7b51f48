#include "app/global_shortcut_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/parse_hotkey.hpp"
#include "shell/args.hpp"

namespace quillwave {

Result<void> ShortcutRegistry::register_shortcut(const Hotkey& hotkey) {
  if (is_registered(hotkey)) return fail("the shortcut is already registered");
  if (auto grabbed = grabs_->grab(hotkey); !grabbed) return grabbed;
  registered_.push_back(hotkey);
  return {};
}

Result<void> ShortcutRegistry::unregister_shortcut(const Hotkey& hotkey) {
  if (!is_registered(hotkey)) return fail("the shortcut is not registered");
  if (auto released = grabs_->ungrab(hotkey); !released) return released;
  std::erase(registered_, hotkey);
  return {};
}

bool ShortcutRegistry::is_registered(const Hotkey& hotkey) const {
  return std::ranges::find(registered_, hotkey) != registered_.end();
}

namespace {

using nlohmann::json;

// The page's commands: `register` and `unregister` take `shortcuts`, a list of texts in the
// hotkey's text form; `is_registered` takes one `shortcut`.
class GlobalShortcutPlugin : public Plugin {
 public:
  explicit GlobalShortcutPlugin(std::shared_ptr<ShortcutRegistry> registry)
      : registry_(std::move(registry)) {}

  std::string_view name() const override { return "global-shortcut"; }

  Result<json> call(const PluginCall& call) override {
    Args args(call.args, call.command);
    if (call.command == "is_registered") {
      auto text = args.text("shortcut");
      if (!text) return fail(text.error());
      auto hotkey = parse(*text);
      if (!hotkey) return fail(hotkey.error());
      return registry_->is_registered(*hotkey);
    }
    if (call.command != "register" && call.command != "unregister")
      return fail(not_implemented_text(name(), call.command));
    auto list = args.value("shortcuts");
    if (!list) return fail(list.error());
    if (!(*list)->is_array() ||
        !std::ranges::all_of(**list, [](const json& item) { return item.is_string(); }))
      return fail(args.invalid("shortcuts", "expected a list of texts"));
    // Every text is checked before anything is registered.
    std::vector<Hotkey> hotkeys;
    for (const json& item : **list) {
      auto hotkey = parse(item.get<std::string>());
      if (!hotkey) return fail(hotkey.error());
      hotkeys.push_back(*hotkey);
    }
    for (const Hotkey& hotkey : hotkeys) {
      auto done = call.command == "register" ? registry_->register_shortcut(hotkey)
                                             : registry_->unregister_shortcut(hotkey);
      if (!done) return fail(done.error());
    }
    return nullptr;
  }

 private:
  static Result<Hotkey> parse(const std::string& text) {
    if (auto hotkey = parse_hotkey(text)) return *hotkey;
    return fail(fmt::format("invalid shortcut \"{}\"", text));
  }

  std::shared_ptr<ShortcutRegistry> registry_;
};

}  // namespace

Result<void> install_global_shortcut_plugin(Application& app, ShortcutHandler handler,
                                            const MakeGlobalShortcuts& make_grabs) {
  auto grabs = make_grabs(std::move(handler));
  if (!grabs) return fail(grabs.error());
  auto registry = std::make_shared<ShortcutRegistry>(std::move(*grabs));
  app.states().manage(GlobalShortcutState{registry});
  app.add_plugin(std::make_unique<GlobalShortcutPlugin>(registry));
  return {};
}

}  // namespace quillwave
