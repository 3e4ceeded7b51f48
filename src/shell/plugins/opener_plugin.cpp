// The opener plugin: addresses within the opener's scope and folders, opened by the system.
#include <fmt/format.h>

#include <system_error>

#include "platform/system_opener.hpp"
#include "shell/args.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(std::shared_ptr<SystemOpener> opener) : opener_(std::move(opener)) {}

  std::string_view name() const override { return "opener"; }

  Result<nlohmann::json> call(const PluginCall& call) override {
    if (call.command == "open_url") return open_url(call);
    if (call.command == "reveal_item_in_dir") return reveal_item_in_dir(call);
    return fail(not_implemented_text(name(), call.command));
  }

 private:
  Result<nlohmann::json> open_url(const PluginCall& call) {
    Args args(call.args, call.command);
    auto url = args.text("url");
    if (!url) return fail(url.error());
    auto with = args.optional_text("with");
    if (!with) return fail(with.error());
    if (!url_in_opener_scope(*url)) return fail(opener_refusal_text(*url, *with));
    if (auto opened = opener_->open_url(*url, *with); !opened) return fail(opened.error());
    return nullptr;
  }

  // Shows the folder that holds the item.
  Result<nlohmann::json> reveal_item_in_dir(const PluginCall& call) {
    auto given = Args(call.args, call.command).text("path");
    if (!given) return fail(given.error());
    if (given->empty() || given->find('\0') != std::string::npos)
      return fail(fmt::format("Failed to reveal {}: not a path", *given));
    std::error_code error;
    auto item = std::filesystem::absolute(*given, error).lexically_normal();
    if (error || !std::filesystem::exists(item, error))
      return fail(fmt::format("Failed to reveal {}: no such file or folder", *given));
    if (item.filename().empty()) item = item.parent_path();  // "folder/" names the folder itself
    if (auto opened = opener_->open_folder(item.parent_path()); !opened)
      return fail(opened.error());
    return nullptr;
  }

  std::shared_ptr<SystemOpener> opener_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(std::shared_ptr<SystemOpener> opener) {
  return std::make_unique<OpenerPlugin>(std::move(opener));
}

std::unique_ptr<Plugin> make_opener_plugin() {
  return make_opener_plugin(make_system_opener());
}

}  // namespace quillwave
