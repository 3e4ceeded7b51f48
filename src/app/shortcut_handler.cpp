#include "app/shortcut_handler.hpp"

namespace quillwave {

void shortcut_handler(AppHandle& app, const Hotkey& configured, const Hotkey& shortcut,
                      KeyState state) {
  if (state == KeyState::released) return;
  if (shortcut == configured)
    (void)app.emit("hotkey-pressed", nullptr);
  else if (shortcut.code == key_code::escape)
    (void)app.emit("escape-pressed", nullptr);
}

}  // namespace quillwave
