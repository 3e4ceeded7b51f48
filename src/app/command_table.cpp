// The application's commands: name, where the body runs, and the body.
#include "app/dispatcher.hpp"
#include "app/greet.hpp"
#include "speech/polish.hpp"
#include "speech/transcription.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> greet_command(CommandContext& context) {
  auto name = context.text("name");
  if (!name) return fail(name.error());
  return greet(*name);
}

const CommandRow kCommands[] = {
    {"greet", Runs::main, greet_command},
    {"process_audio", Runs::task,
     [](CommandContext& context) { return process_audio(context, provider_config); }},
    {"polish_text", Runs::task,
     [](CommandContext& context) { return polish_text(context, provider_config); }},
};

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

bool dispatch_command(CommandCall call, const AppHandlePtr& app) {
  return dispatch_command(std::move(call), app, command_table());
}

}  // namespace quillwave
