#pragma once
// The program's command line: with no arguments it starts; `--toggle` and `--cancel` tell the
// Quillwave already running in this session that the hotkey, or Escape, was pressed, and end,
// so that a desktop's own keyboard settings can bind them where no grab of ours reaches.
#include <optional>
#include <span>
#include <string>

#include "platform/session_commands.hpp"

namespace quillwave {

// The exit status when the arguments were a command that has now run (its outcome said on
// standard error), or none when the program is to start.
std::optional<int> run_command_line(std::span<char* const> arguments,
                                    const std::string& instance_name);

}  // namespace quillwave
