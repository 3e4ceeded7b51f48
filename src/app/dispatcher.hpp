#pragma once
// The one dispatcher of the page's application commands.
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "app/command_context.hpp"

namespace quillwave {

enum class Runs { main, task };

struct CommandRow {
  std::string_view name;
  Runs runs;
  std::function<Result<nlohmann::json>(CommandContext&)> body;
};

// Every application command, compared byte for byte with the called name.
std::span<const CommandRow> command_table();

// Called on the main thread. True when the name is an application command: the call has then
// been answered (main commands) or handed to its task. False, unanswered, for any other name.
bool dispatch_command(CommandCall call, const AppHandlePtr& app);

// Same, against a given table (tests).
bool dispatch_command(CommandCall call, const AppHandlePtr& app, std::span<const CommandRow> table);

}  // namespace quillwave
