#include "app/session_command_handler.hpp"

#include "app/shortcut_handler.hpp"

namespace quillwave {

Result<void> serve_session_commands_into(Application& app, const Hotkey& hotkey,
                                         const ServeSessionCommands& serve) {
  auto server = serve([&app, hotkey](SessionCommand command) {
    Hotkey pressed = command == SessionCommand::toggle ? hotkey : kEscapeHotkey;
    shortcut_handler(app, hotkey, pressed, KeyState::pressed);
  });
  if (!server) return fail(server.error());
  app.states().manage(SessionCommandState{std::move(*server)});
  return {};
}

}  // namespace quillwave
