#pragma once
// The running program's answer to `quillwave --toggle` and `--cancel`: the same events as the
// hotkey's press and Escape's through the key grabs, `hotkey-pressed` and `escape-pressed`.
#include <functional>
#include <memory>

#include "platform/hotkey.hpp"
#include "platform/session_commands.hpp"
#include "shell/application.hpp"

namespace quillwave {

using ServeSessionCommands =
    std::function<Result<std::unique_ptr<SessionCommandServer>>(SessionCommandHandler)>;

// The server, kept for as long as the application runs.
struct SessionCommandState {
  std::shared_ptr<SessionCommandServer> server;
};

// Serves the commands into `app` as presses of `hotkey` and of Escape.
Result<void> serve_session_commands_into(Application& app, const Hotkey& hotkey,
                                         const ServeSessionCommands& serve);

}  // namespace quillwave
