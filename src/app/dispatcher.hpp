#pragma once
// The one dispatcher of the page's application commands.
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <variant>

#include "app/command_context.hpp"
#include "base/awaitable.hpp"

namespace quillwave {

// A body that runs inside dispatch_command on the main thread.
using MainBody = std::function<Result<nlohmann::json>(CommandContext&)>;
// A body that runs as a task on the async runtime: it awaits whatever it waits for (the
// network, the main thread, a timer), so that it never holds a worker while waiting.
using TaskBody = std::function<Awaitable<Result<nlohmann::json>>(CommandContext&)>;

struct CommandRow {
  CommandRow(std::string_view name, MainBody body) : name(name), body(std::move(body)) {}
  CommandRow(std::string_view name, TaskBody body) : name(name), body(std::move(body)) {}

  std::string_view name;
  std::variant<MainBody, TaskBody> body;
};

// Every application command, compared byte for byte with the called name.
std::span<const CommandRow> command_table();

// Called on the main thread. True when the name is an application command: the call has then
// been answered (main commands) or handed to its task on the runtime. False, unanswered, for
// any other name.
bool dispatch_command(CommandCall call, const AppHandlePtr& app);

// Same, against a given table and runtime (tests).
bool dispatch_command(CommandCall call, const AppHandlePtr& app, std::span<const CommandRow> table);
bool dispatch_command(CommandCall call, const AppHandlePtr& app, std::span<const CommandRow> table,
                      Executor runtime);

}  // namespace quillwave
