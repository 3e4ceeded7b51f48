#include "app/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "shell/async_runtime.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> failed_with(const std::exception& error) {
  return fail(std::string("command failed: ") + error.what());
}

void answer(CommandCall& call, const Result<nlohmann::json>& result) {
  if (result)
    call.responder->resolve(*result);
  else
    call.responder->reject(result.error());
}

void run_main(const MainBody& body, CommandCall& call, const AppHandlePtr& app) {
  CommandContext context{call, app};
  Result<nlohmann::json> result = fail("");
  try {
    result = body(context);
  } catch (const std::exception& error) {
    result = failed_with(error);
  }
  answer(call, result);
}

// Answers a call whose task goes without having answered it: a handler under the task threw
// on the runtime's thread, outside the coroutine, and the runtime dropped the task with it.
// After an answer it does nothing, since a call is answered once.
struct AnswerIfDropped {
  CommandCall& call;
  ~AnswerIfDropped() { call.responder->reject("command failed: the task was dropped"); }
};

// The task owns its call for as long as it runs; the table outlives every task.
Awaitable<void> run_task(const TaskBody& body, CommandCall call, AppHandlePtr app) {
  AnswerIfDropped unanswered{call};
  CommandContext context{call, app};
  Result<nlohmann::json> result = fail("");
  try {
    result = co_await body(context);
  } catch (const std::exception& error) {
    result = failed_with(error);
  }
  answer(call, result);
}

}  // namespace

bool dispatch_command(CommandCall call, const AppHandlePtr& app, std::span<const CommandRow> table,
                      Executor runtime) {
  const CommandRow* row = nullptr;
  for (const CommandRow& candidate : table)
    if (candidate.name == call.name) row = &candidate;
  if (!row) return false;

  if (const auto* body = std::get_if<MainBody>(&row->body))
    run_main(*body, call, app);
  else
    boost::asio::co_spawn(runtime, run_task(std::get<TaskBody>(row->body), std::move(call), app),
                          boost::asio::detached);
  return true;
}

bool dispatch_command(CommandCall call, const AppHandlePtr& app,
                      std::span<const CommandRow> table) {
  return dispatch_command(std::move(call), app, table, runtime_executor());
}

}  // namespace quillwave
