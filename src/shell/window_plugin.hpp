#pragma once
// The shell's built-in "window" plugin: the page's operations on its windows.
// Arguments: `label` (optional, the calling window when absent) and `value` where the command
// takes one; a size is {"Logical"|"Physical": {width, height}}, {type, data} or {width, height}
// (logical).
#include <functional>
#include <memory>
#include <string_view>

#include "shell/plugin.hpp"
#include "shell/window.hpp"

namespace quillwave {

using FindWindow = std::function<Window*(std::string_view label)>;
using AllWindowLabels = std::function<std::vector<std::string>()>;

std::unique_ptr<Plugin> make_window_plugin(FindWindow find, AllWindowLabels labels);

}  // namespace quillwave
