#include "app/gnome_shortcut.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/hotkey_forms.hpp"
#include "app/parse_hotkey.hpp"

namespace quillwave {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string canonical_accelerator(std::string_view accelerator) {
  std::vector<std::string> modifiers;
  while (accelerator.starts_with('<')) {
    std::size_t end = accelerator.find('>');
    if (end == std::string_view::npos) break;
    std::string name = lowered(accelerator.substr(1, end - 1));
    if (name == "primary" || name == "ctrl" || name == "control") name = "control";
    if (name == "mod1") name = "alt";
    if (name == "mod4") name = "super";
    modifiers.push_back(name);
    accelerator.remove_prefix(end + 1);
  }
  std::ranges::sort(modifiers);
  auto [first, last] = std::ranges::unique(modifiers);
  modifiers.erase(first, last);
  std::string canonical;
  for (const std::string& name : modifiers) canonical += "<" + name + ">";
  return canonical + lowered(accelerator);
}

Result<GnomeShortcut> gnome_shortcut(CustomKeybindings& keybindings, const std::string& command,
                                     const Hotkey& hotkey) {
  auto entries = keybindings.list();
  if (!entries) return fail(entries.error());
  std::string chord = canonical_accelerator(gnome_binding(hotkey));
  GnomeShortcut found;
  for (const CustomKeybinding& entry : *entries) {
    if (entry.command == command) return GnomeShortcut{GnomeShortcut::Status::added, ""};
    if (found.status == GnomeShortcut::Status::absent &&
        canonical_accelerator(entry.binding) == chord)
      found = GnomeShortcut{GnomeShortcut::Status::taken, entry.name};
  }
  return found;
}

Result<GnomeShortcut> add_gnome_shortcut(CustomKeybindings& keybindings, const std::string& command,
                                         const Hotkey& hotkey) {
  auto now = gnome_shortcut(keybindings, command, hotkey);
  if (!now) return now;
  if (now->status == GnomeShortcut::Status::taken)
    return fail(fmt::format(
        "{} is already the shortcut \"{}\" in GNOME's custom shortcuts: change or remove that "
        "one in Settings, Keyboard, Custom Shortcuts first",
        hotkey_text(hotkey), now->taken_by));
  if (now->status == GnomeShortcut::Status::added) return now;
  if (auto added = keybindings.add({"Quillwave", command, gnome_binding(hotkey)}); !added)
    return fail(added.error());
  return GnomeShortcut{GnomeShortcut::Status::added, ""};
}

Result<GnomeShortcut> remove_gnome_shortcut(CustomKeybindings& keybindings,
                                            const std::string& command, const Hotkey& hotkey) {
  if (auto removed = keybindings.remove_command(command); !removed) return fail(removed.error());
  return gnome_shortcut(keybindings, command, hotkey);
}

}  // namespace quillwave
