// The desktop's notification service over the session bus (org.freedesktop.Notifications).
#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/desktop_notifications.hpp"

namespace quillwave {

namespace {

constexpr int kCallTimeoutMs = 3000;

class GdbusNotifications : public DesktopNotifications {
 public:
  GdbusNotifications(std::string app_name, std::string icon)
      : app_name_(std::move(app_name)), icon_(std::move(icon)) {}

  Result<void> notify(const std::string& summary, const std::string& body) override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return take_error(error);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Lets the service find our menu entry, and so our name and icon.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon_.c_str()));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon_.c_str(), summary.c_str(),
                      body.c_str(), &actions, &hints, -1 /* the service's own timeout */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) return take_error(error);
    g_variant_unref(reply);
    return {};
  }

 private:
  static Result<void> take_error(GError* error) {
    std::string text = fmt::format("cannot notify the desktop: {}", error->message);
    g_error_free(error);
    return fail(text);
  }

  std::string app_name_;
  std::string icon_;
};

}  // namespace

std::unique_ptr<DesktopNotifications> make_desktop_notifications(std::string app_name,
                                                                 std::string icon) {
  return std::make_unique<GdbusNotifications>(std::move(app_name), std::move(icon));
}

}  // namespace quillwave
