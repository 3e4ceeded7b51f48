#include "app/command_line.hpp"

#include <fmt/format.h>

#include <string_view>

#include "base/log.hpp"

namespace quillwave {

std::optional<int> run_command_line(std::span<char* const> arguments,
                                    const std::string& instance_name) {
  if (arguments.size() <= 1) return std::nullopt;
  std::string_view option = arguments[1];
  if (arguments.size() > 2 || (option != "--toggle" && option != "--cancel")) {
    log_line(fmt::format(
        "quillwave: unknown arguments; run it with none to start Quillwave, with --toggle to "
        "press its hotkey or with --cancel to press Escape"));
    return 2;
  }
  SessionCommand command = option == "--toggle" ? SessionCommand::toggle : SessionCommand::cancel;
  auto sent = send_session_command(instance_name, command);
  if (!sent) {
    log_line(fmt::format("quillwave {}: {}", option, sent.error()));
    return 1;
  }
  if (*sent == Delivery::nobody_serves) {
    log_line(
        fmt::format("quillwave {}: Quillwave is not running in this session, so nothing "
                    "was {}; start Quillwave first",
                    option, command == SessionCommand::toggle ? "toggled" : "cancelled"));
    return 1;
  }
  return 0;
}

}  // namespace quillwave
