#include "platform/default_uri_handler.hpp"

#include <gio/gio.h>

#include <string>

namespace quillwave::platform {

namespace {

class GioUriHandler : public DefaultUriHandler {
 public:
  Result<void> open(std::string_view uri) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(text);
  }
};

}  // namespace

std::shared_ptr<DefaultUriHandler> make_default_uri_handler() {
  return std::make_shared<GioUriHandler>();
}

}  // namespace quillwave::platform
