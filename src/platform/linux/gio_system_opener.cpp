// GIO backend of the system opener: the desktop's default handlers (xdg-mime associations).
#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/system_opener.hpp"

namespace quillwave {

namespace {

std::string take_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

Result<void> launch_default_for_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return fail(take_error_text(error));
  return {};
}

class GioSystemOpener : public SystemOpener {
 public:
  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
    if (!with) {
      if (auto opened = launch_default_for_uri(url.c_str()); !opened)
        return fail(fmt::format("Failed to open url {}: {}", url, opened.error()));
      return {};
    }
    // The named program gets the url as its only argument, spawned directly.
    gchar* argv[] = {const_cast<gchar*>(with->c_str()), const_cast<gchar*>(url.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error))
      return fail(
          fmt::format("Failed to open url {} with {}: {}", url, *with, take_error_text(error)));
    return {};
  }

  Result<void> open_folder(const std::filesystem::path& folder) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri)
      return fail(fmt::format("Failed to open {}: {}", folder.string(), take_error_text(error)));
    auto opened = launch_default_for_uri(uri);
    g_free(uri);
    if (!opened) return fail(fmt::format("Failed to open {}: {}", folder.string(), opened.error()));
    return {};
  }
};

}  // namespace

std::shared_ptr<SystemOpener> make_system_opener() {
  return std::make_shared<GioSystemOpener>();
}

}  // namespace quillwave
