#include "app/dispatcher.hpp"

#include "shell/async_runtime.hpp"

namespace quillwave {

namespace {

void run_body(const CommandRow& row, CommandCall& call, const AppHandlePtr& app) {
  CommandContext context{call, app};
  Result<nlohmann::json> result = [&]() -> Result<nlohmann::json> {
    try {
      return row.body(context);
    } catch (const std::exception& error) {
      return fail(std::string("command failed: ") + error.what());
    }
  }();
  if (result)
    call.responder->resolve(*result);
  else
    call.responder->reject(result.error());
}

}  // namespace

bool dispatch_command(CommandCall call, const AppHandlePtr& app,
                      std::span<const CommandRow> table) {
  const CommandRow* row = nullptr;
  for (const CommandRow& candidate : table)
    if (candidate.name == call.name) row = &candidate;
  if (!row) return false;

  if (row->runs == Runs::main) {
    run_body(*row, call, app);
  } else {
    spawn([row, call = std::move(call), app]() mutable { run_body(*row, call, app); });
  }
  return true;
}

}  // namespace quillwave
