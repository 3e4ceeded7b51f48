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

// The installed application whose desktop id ("firefox-esr" for firefox-esr.desktop) or
// executable name is name; null when there is none.
GAppInfo* find_application(const std::string& name) {
  GAppInfo* found = nullptr;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item && !found; item = item->next) {
    auto* app = static_cast<GAppInfo*>(item->data);
    std::string id = g_app_info_get_id(app) ? g_app_info_get_id(app) : "";
    const char* executable = g_app_info_get_executable(app);
    bool by_id = id == name + ".desktop";
    bool by_executable =
        executable && std::filesystem::path(executable).filename().string() == name;
    if (by_id || by_executable) found = G_APP_INFO(g_object_ref(app));
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

class GioSystemOpener : public SystemOpener {
 public:
  Result<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
    if (!with) {
      if (auto opened = launch_default_for_uri(url.c_str()); !opened)
        return fail(fmt::format("Failed to open url {}: {}", url, opened.error()));
      return {};
    }
    // Only an installed application may be named, never an arbitrary executable; GIO hands
    // it the url as one argument of its own command line.
    GAppInfo* app = find_application(*with);
    if (!app)
      return fail(fmt::format("Failed to open url {} with {}: no such application", url, *with));
    GList uris{const_cast<gchar*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    g_object_unref(app);
    if (!launched)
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
