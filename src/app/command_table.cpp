// The application's commands: name, where the body runs, and the body.
#include "app/dispatcher.hpp"
#include "app/greet.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> greet_command(CommandContext& context) {
  auto name = context.text("name");
  if (!name) return fail(name.error());
  return greet(*name);
}

const CommandRow kCommands[] = {
    {"greet", Runs::main, greet_command},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return kCommands;
}

}  // namespace quillwave
