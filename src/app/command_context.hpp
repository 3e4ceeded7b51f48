#pragma once
// What a command body is given: its call and the running application, with the readers
// for its arguments. Every reader answers the dispatcher's fixed error texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/args.hpp"
#include "shell/command_call.hpp"

namespace quillwave {

struct CommandContext {
  CommandCall& call;
  AppHandlePtr app;

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // The optional 0-255 integer under key; null or missing means not given.
  Result<std::optional<std::uint8_t>> optional_u8(std::string_view key) const;

  // The state object of type T, registered at start-up.
  template <class T>
  Result<T*> state(std::string_view type_name) const {
    if (T* found = app->states().try_get<T>()) return found;
    return fail(unregistered_state_text(type_name));
  }

  // The calling window's label; fails when the calling webview is not the only one of its window.
  Result<std::string> window() const;

 private:
  Args args() const { return Args(call.args, call.name, call.bytes_payload); }
  std::string unregistered_state_text(std::string_view type_name) const;
};

}  // namespace quillwave
