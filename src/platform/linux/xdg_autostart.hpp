#pragma once
// The Linux per-user launch agent: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/launch_at_login.hpp"

namespace quillwave {

// The user's autostart folder, from the environment at the time of the call.
Result<std::filesystem::path> xdg_autostart_folder();

// The Exec value that starts program with no arguments: quoted as one argument and escaped as
// a desktop entry string, "%" doubled so that it is no field code.
std::string desktop_exec_value(const std::filesystem::path& program);

// The whole desktop entry of a launch agent.
std::string autostart_entry_text(const LaunchEntry& entry);

}  // namespace quillwave
