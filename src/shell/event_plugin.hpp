#pragma once
// The shell's built-in "event" plugin: the page's listen, unlisten, emit and emit_to.
#include <memory>

#include "shell/event_hub.hpp"
#include "shell/plugin.hpp"

namespace quillwave {

std::unique_ptr<Plugin> make_event_plugin(EventHub& hub);

}  // namespace quillwave
