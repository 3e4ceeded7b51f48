#include "app/command_context.hpp"

#include <fmt/format.h>

namespace quillwave {

Result<std::string> CommandContext::text(std::string_view key) const {
  return args().text(key);
}

Result<std::optional<std::string>> CommandContext::optional_text(std::string_view key) const {
  return args().optional_text(key);
}

Result<bool> CommandContext::boolean(std::string_view key) const {
  return args().boolean(key);
}

Result<std::optional<std::uint8_t>> CommandContext::optional_u8(std::string_view key) const {
  return args().optional_u8(key);
}

Result<std::string> CommandContext::window() const {
  if (!call.webview_is_window) return fail("current webview is not a WebviewWindow");
  return call.window_label;
}

std::string CommandContext::unregistered_state_text(std::string_view type_name) const {
  return fmt::format(
      "state not managed for field `state` on command `{}`: no `{}` was registered at start-up",
      call.name, type_name);
}

}  // namespace quillwave
