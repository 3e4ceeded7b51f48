#pragma once
// The focus given back before a paste: a click on the bar gives the program's window the
// keyboard focus, and the paste would go into the bar (the injection refuses it). The page asks
// for the focus to go back to the window the user was in first, unless its window is in use as
// the settings, the history or the onboarding.
#include <memory>
#include <nlohmann/json.hpp>

#include "app/command_context.hpp"
#include "base/awaitable.hpp"
#include "platform/focus_return.hpp"
#include "shell/app_handle.hpp"

namespace quillwave {

// Made at set-up, so that it watches the focus from the start. Main thread only.
struct FocusReturnState {
  std::shared_ptr<FocusReturn> focus;
};

// Main thread, at set-up.
void watch_focus(AppHandle& app, std::unique_ptr<FocusReturn> focus);

// Main thread: notes where the focus is before the bar shows (a hotkey start).
void note_focus(AppHandle& app);

// `restore_focus`: nothing when the program's window does not have the focus; else gives it back
// and waits, up to a second, until the window noted has it. Fails when no window was noted, it is
// gone, or it did not take the focus.
Awaitable<Result<nlohmann::json>> restore_focus_command(CommandContext& context);

}  // namespace quillwave
