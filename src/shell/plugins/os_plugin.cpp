// The operating-system information plugin; the access list grants only "platform".
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

class OsPlugin : public Plugin {
 public:
  std::string_view name() const override { return "os"; }

  Result<nlohmann::json> call(const PluginCall& call) override {
    if (call.command == "platform") return "linux";
    return fail(not_implemented_text(name(), call.command));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_os_plugin() {
  return std::make_unique<OsPlugin>();
}

}  // namespace quillwave
