// The tray icon as a StatusNotifierItem on the session bus, the menu exported with dbusmenu.
// The status area (a StatusNotifierWatcher) may start after the program, or restart: the item
// registers with each watcher that appears on the bus, and exists on the bus in the meantime.
#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>

#include "platform/tray.hpp"

namespace quillwave {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemInterface = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

std::atomic<int> next_item_number{1};

// The icon as the protocol wants it: ARGB32 in network byte order.
GVariant* pixmap_of(const TrayImage& image) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  if (pixels > 0 && image.rgba.size() == pixels * 4) {
    std::vector<std::uint8_t> argb(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      argb[i * 4] = image.rgba[i * 4 + 3];
      argb[i * 4 + 1] = image.rgba[i * 4];
      argb[i * 4 + 2] = image.rgba[i * 4 + 1];
      argb[i * 4 + 3] = image.rgba[i * 4 + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

class StatusNotifierTray : public Tray {
 public:
  StatusNotifierTray(TraySpec spec, GDBusConnection* bus, std::string name)
      : spec_(std::move(spec)), bus_(bus), name_(std::move(name)) {}

  ~StatusNotifierTray() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (menu_) g_object_unref(menu_);
    if (name_owned_)
      g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                             -1, nullptr, nullptr, nullptr);
    if (info_) g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
  }

  std::string address() const override { return name_ + kItemPath; }

  Result<void> start() {
    GError* error = nullptr;
    info_ = g_dbus_node_info_new_for_xml(kItemInterface, &error);
    if (!info_) return take_error("the tray's interface description", error);
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierTray::on_method, &StatusNotifierTray::on_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, kItemPath, info_->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    if (!registration_) return take_error("the tray icon", error);
    export_menu();
    if (auto owned = own_name(); !owned) return owned;
    watch_ =
        g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &StatusNotifierTray::on_watcher, nullptr, this, nullptr);
    return {};
  }

 private:
  static Result<void> take_error(std::string_view what, GError* error) {
    std::string text = fmt::format("cannot create {}: {}", what, error->message);
    g_error_free(error);
    return fail(text);
  }

  Result<void> own_name() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return take_error("the tray icon's bus name", error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) return fail(fmt::format("the bus name {} is taken", name_));
    name_owned_ = true;
    return {};
  }

  void export_menu() {
    menu_ = dbusmenu_server_new(kMenuPath);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (std::size_t index = 0; index < spec_.menu.size(); ++index) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                     spec_.menu[index].text.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
      g_object_set_data(G_OBJECT(item), "qw-index", GSIZE_TO_POINTER(index));
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(&StatusNotifierTray::on_item), this);
      dbusmenu_menuitem_child_append(root, item);
      g_object_unref(item);
    }
    dbusmenu_server_set_root(menu_, root);
    g_object_unref(root);
  }

  static void on_item(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "qw-index"));
    std::string id = self->spec_.menu.at(index).id;  // the handler may end the program
    if (self->spec_.on_menu_item) self->spec_.on_menu_item(id);
  }

  static void on_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    std::string_view name = method;
    TrayIconEvent event = TrayIconEvent::scroll;
    if (name == "Activate")
      event = TrayIconEvent::activate;
    else if (name == "SecondaryActivate")
      event = TrayIconEvent::secondary_activate;
    else if (name == "ContextMenu")
      event = TrayIconEvent::context_menu;
    if (self->spec_.on_icon) self->spec_.on_icon(event);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string_view name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->spec_.id.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmap_of(self->spec_.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");  // Title and the icon names: none
  }

  TraySpec spec_;
  GDBusConnection* bus_;
  std::string name_;
  bool name_owned_ = false;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  guint watch_ = 0;
  DbusmenuServer* menu_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Tray>> make_tray(TraySpec spec) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = fmt::format("cannot create the tray icon: {}", error->message);
    g_error_free(error);
    return fail(text);
  }
  std::string name = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), next_item_number++);
  auto tray = std::make_unique<StatusNotifierTray>(std::move(spec), bus, std::move(name));
  if (auto started = tray->start(); !started) return fail(started.error());
  return tray;
}

}  // namespace quillwave
