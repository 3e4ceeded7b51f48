// The launch-at-login plugin: a per-user launch agent that starts this executable with no
// extra arguments.
#include "platform/launch_at_login.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

class AutostartPlugin : public Plugin {
 public:
  explicit AutostartPlugin(const AppIdentity& identity) {
    if (auto executable = running_executable())
      agent_ = make_launch_at_login({identity.product_name, identity.identifier, *executable});
    else
      missing_reason_ = executable.error();
  }

  std::string_view name() const override { return "autostart"; }

  Result<nlohmann::json> call(const PluginCall& call) override {
    bool known =
        call.command == "enable" || call.command == "disable" || call.command == "is_enabled";
    if (!known) return fail(not_implemented_text(name(), call.command));
    if (!agent_) return fail(missing_reason_);
    if (call.command == "is_enabled") {
      auto enabled = agent_->is_enabled();
      if (!enabled) return fail(enabled.error());
      return *enabled;
    }
    auto done = call.command == "enable" ? agent_->enable() : agent_->disable();
    if (!done) return fail(done.error());
    return nullptr;
  }

 private:
  std::unique_ptr<LaunchAtLogin> agent_;
  std::string missing_reason_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(const AppIdentity& identity) {
  return std::make_unique<AutostartPlugin>(identity);
}

}  // namespace quillwave
