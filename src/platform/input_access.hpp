#pragma once
#include "base/result.hpp"

// Whether this program may send synthetic input to other applications, and the desktop's
// settings for it.
namespace quillwave {

// True when the display is open and offers synthetic input (XTest); never prompts.
bool can_send_synthetic_input();
// Opens the desktop's accessibility settings without waiting for them; fails with a text the
// page shows when this desktop has no such settings program or it cannot be started.
Result<void> open_accessibility_settings();

}  // namespace quillwave
