#pragma once
// What a command body is given: its call and the running application, with the readers
// for its arguments. Every reader answers the dispatcher's fixed error texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"
#include "shell/result.hpp"

namespace quillwave {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// The JSON reader's description of a mismatch, e.g. `invalid type: string "true", expected a
// boolean`.
std::string type_mismatch_text(const nlohmann::json& found, std::string_view expected);

struct CommandContext {
  CommandCall& call;
  AppHandlePtr app;

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;

  // The state object of type T, registered at start-up.
  template <class T>
  Result<T*> state(std::string_view type_name) const {
    if (T* found = app->states().try_get<T>()) return found;
    return fail(unregistered_state_text(type_name));
  }

  // The calling window's label; fails when the calling webview is not the only one of its window.
  Result<std::string> window() const;

 private:
  // The raw value under key, or the error for a missing key / bytes payload. A null result
  // means "missing" for an optional argument.
  Result<const nlohmann::json*> lookup(std::string_view key, bool required) const;
  std::string unregistered_state_text(std::string_view type_name) const;
};

}  // namespace quillwave
