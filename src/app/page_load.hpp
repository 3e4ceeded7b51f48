#pragma once
// What a page starts that runs on without it: the recording with its realtime session, the
// microphone test and the system-wide Escape. A page that loads anew cannot know of them (after
// "Clear All Data", say), so they end when it loads, and when the web process of the last one
// ends. Main thread.
#include "shell/app_handle.hpp"

namespace quillwave {

void end_what_the_last_page_started(AppHandle& app);

}  // namespace quillwave
