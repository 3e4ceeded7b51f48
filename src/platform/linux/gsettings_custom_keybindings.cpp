// GNOME's custom shortcuts: the media-keys plugin's `custom-keybindings` list of paths, each
// path holding one entry of the relocatable custom-keybinding schema (name, command, binding).
// The settings daemon picks up a change of the list at once.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>

#include "platform/custom_keybindings.hpp"

namespace quillwave {

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kEntryFolder =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

std::string text_of(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value;
  g_free(value);
  return text;
}

class GsettingsCustomKeybindings : public CustomKeybindings {
 public:
  GsettingsCustomKeybindings() : media_keys_(g_settings_new(kMediaKeys)) {}
  ~GsettingsCustomKeybindings() override { g_object_unref(media_keys_); }

  Result<std::vector<CustomKeybinding>> list() override {
    std::vector<CustomKeybinding> entries;
    for (const std::string& path : paths()) {
      GSettings* entry = g_settings_new_with_path(kEntry, path.c_str());
      entries.push_back(
          {text_of(entry, "name"), text_of(entry, "command"), text_of(entry, "binding")});
      g_object_unref(entry);
    }
    return entries;
  }

  Result<void> add(const CustomKeybinding& keybinding) override {
    std::vector<std::string> taken = paths();
    std::string path;
    for (int number = 0; path.empty() || std::ranges::find(taken, path) != taken.end(); ++number)
      path = fmt::format("{}custom{}/", kEntryFolder, number);
    GSettings* entry = g_settings_new_with_path(kEntry, path.c_str());
    bool written = g_settings_set_string(entry, "name", keybinding.name.c_str()) &&
                   g_settings_set_string(entry, "command", keybinding.command.c_str()) &&
                   g_settings_set_string(entry, "binding", keybinding.binding.c_str());
    g_object_unref(entry);
    if (!written) return fail("GNOME's settings refused the shortcut");
    taken.push_back(path);
    return store_paths(taken);
  }

  Result<void> remove_command(const std::string& command) override {
    std::vector<std::string> kept;
    for (const std::string& path : paths()) {
      GSettings* entry = g_settings_new_with_path(kEntry, path.c_str());
      if (text_of(entry, "command") == command) {
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
      } else {
        kept.push_back(path);
      }
      g_object_unref(entry);
    }
    return store_paths(kept);
  }

 private:
  std::vector<std::string> paths() {
    gchar** list = g_settings_get_strv(media_keys_, "custom-keybindings");
    std::vector<std::string> paths(list, list + g_strv_length(list));
    g_strfreev(list);
    return paths;
  }

  Result<void> store_paths(const std::vector<std::string>& paths) {
    std::vector<const char*> list;
    for (const std::string& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    if (!g_settings_set_strv(media_keys_, "custom-keybindings", list.data()))
      return fail("GNOME's settings refused the list of custom shortcuts");
    g_settings_sync();  // written before the call returns, as the desktop then reads it
    return {};
  }

  GSettings* media_keys_;
};

bool schema_installed(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

}  // namespace

Result<std::unique_ptr<CustomKeybindings>> make_custom_keybindings() {
  if (!schema_installed(kMediaKeys) || !schema_installed(kEntry))
    return fail("GNOME's settings of its custom shortcuts are not installed");
  return std::make_unique<GsettingsCustomKeybindings>();
}

}  // namespace quillwave
