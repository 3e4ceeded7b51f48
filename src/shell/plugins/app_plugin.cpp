// The application information plugin ("plugin:app|...").
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

class AppPlugin : public Plugin {
 public:
  explicit AppPlugin(AppIdentity identity) : identity_(std::move(identity)) {}

  std::string_view name() const override { return "app"; }

  Result<nlohmann::json> call(const PluginCall& call) override {
    if (call.command == "name") return identity_.product_name;
    if (call.command == "version") return identity_.version;
    if (call.command == "identifier") return identity_.identifier;
    if (call.command == "shell_version") return std::string(QW_SHELL_VERSION);
    // The program runs from its build or install folder, not from a package bundle.
    if (call.command == "bundle_type") return nullptr;
    // register_listener and remove_listener (application-level events) and anything else.
    return fail(not_implemented_text(name(), call.command));
  }

 private:
  AppIdentity identity_;
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin(const AppIdentity& identity) {
  return std::make_unique<AppPlugin>(identity);
}

}  // namespace quillwave
