// Placeholders until the real plugins land: every command answers "not implemented".
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

class PlaceholderPlugin : public StorePlugin {
 public:
  explicit PlaceholderPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Result<nlohmann::json> call(const PluginCall& call) override {
    return fail(not_implemented_text(name_, call.command));
  }
  Result<void> open(std::string_view) override { return {}; }
  nlohmann::json get(std::string_view, std::string_view) override { return nullptr; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(const AppIdentity&) {
  return std::make_unique<PlaceholderPlugin>("autostart");
}
std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<PlaceholderPlugin>("opener");
}
std::unique_ptr<Plugin> make_os_plugin() {
  return std::make_unique<PlaceholderPlugin>("os");
}
std::unique_ptr<Plugin> make_app_plugin(const AppIdentity&) {
  return std::make_unique<PlaceholderPlugin>("app");
}
std::unique_ptr<StorePlugin> make_store_plugin(std::filesystem::path) {
  return std::make_unique<PlaceholderPlugin>("store");
}

}  // namespace quillwave
