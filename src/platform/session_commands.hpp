#pragma once
// Commands that another process of this login session sends to the running program: the
// hotkey's press and Escape's, from a binding the user made in the desktop's own keyboard
// settings, where no grab of ours reaches (a Wayland login). The running program serves them
// under the session name it holds (see session_instance.hpp). Main thread only; commands are
// delivered on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace quillwave {

enum class SessionCommand { toggle, cancel };

// Serves until this object goes.
class SessionCommandServer {
 public:
  virtual ~SessionCommandServer() = default;
};

using SessionCommandHandler = std::function<void(SessionCommand command)>;

// The platform's backend: an object on the session bus, reached at the well-known name `name`
// (e.g. "com.quillwave.app") once this process holds it.
Result<std::unique_ptr<SessionCommandServer>> serve_session_commands(const std::string& name,
                                                                     SessionCommandHandler handler);

enum class Delivery { delivered, nobody_serves };

// Delivers one command to the process of this session that holds `name`, and returns once it
// has been taken, or at once when no process holds the name (nothing is started then). Fails
// when the session cannot be reached or the holder refuses the command. Any thread.
Result<Delivery> send_session_command(const std::string& name, SessionCommand command);

}  // namespace quillwave
