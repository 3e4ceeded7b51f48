// The program's instance in the login session: a well-known name on the session bus, owned by
// the bus connection, and so released by the bus when the process ends, however it ends. Under
// the name the instance answers the desktop's application interface, whose Activate a later
// start calls to bring the running one forward.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>

#include "platform/session_instance.hpp"

namespace quillwave {

namespace {

constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr const char* kApplicationXml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// A running instance that does not answer in this time is taken for one that cannot.
constexpr gint kAskTimeoutMs = 5000;

// The object path that belongs to a well-known name: "com.quillwave.app" is
// "/com/quillwave/app".
std::string object_path_of(std::string name) {
  std::replace(name.begin(), name.end(), '.', '/');
  std::replace(name.begin(), name.end(), '-', '_');
  return "/" + name;
}

class GdbusSessionInstance : public SessionInstance {
 public:
  explicit GdbusSessionInstance(std::string name)
      : name_(std::move(name)), path_(object_path_of(name_)) {}
  ~GdbusSessionInstance() override {
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (bus_) g_object_unref(bus_);
  }

  Result<void> hold(std::function<void()> show) override {
    if (auto connected = connect(); !connected) return connected;
    // In place before the name is taken: a later start that sees the name finds the object.
    show_ = std::move(show);
    if (auto served = serve(); !served) return served;
    GError* error = nullptr;
    GVariant* reply = call("RequestName", g_variant_new("(su)", name_.c_str(), kDoNotQueue),
                           G_VARIANT_TYPE("(u)"), &error);
    if (!reply) return take_error(error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != kPrimaryOwner) {
      g_dbus_connection_unregister_object(bus_, registration_);
      registration_ = 0;
      return fail(fmt::format("the bus name {} is taken", name_));
    }
    return {};
  }

  bool held_elsewhere() override {
    if (!connect()) return false;
    GError* error = nullptr;
    GVariant* reply =
        call("GetNameOwner", g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(s)"), &error);
    if (!reply) {  // no owner
      g_error_free(error);
      return false;
    }
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    bool elsewhere = g_strcmp0(owner, g_dbus_connection_get_unique_name(bus_)) != 0;
    g_variant_unref(reply);
    return elsewhere;
  }

  Result<void> ask_to_show() override {
    if (auto connected = connect(); !connected) return connected;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, name_.c_str(), path_.c_str(), kApplicationInterface, "Activate",
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, &error);
    if (!reply) {
      std::string text = fmt::format("the running Quillwave did not answer: {}", error->message);
      g_error_free(error);
      return fail(text);
    }
    g_variant_unref(reply);
    return {};
  }

 private:
  Result<void> connect() {
    if (bus_) return {};
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return take_error(error);
    return {};
  }

  Result<void> serve() {
    if (registration_) return {};
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kApplicationXml, &error);
    if (!node) return take_error(error);
    static const GDBusInterfaceVTable vtable{&GdbusSessionInstance::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), node->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration_) return take_error(error);
    return {};
  }

  // Activate, the interface's one method (the bus library answers any other call itself), on
  // the main thread, whose main context the object was registered from.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* instance = static_cast<GdbusSessionInstance*>(self);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (instance->show_) instance->show_();
  }

  GVariant* call(const char* method, GVariant* arguments, const GVariantType* reply_type,
                 GError** error) {
    return g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, arguments, reply_type,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  }

  static Result<void> take_error(GError* error) {
    std::string text = fmt::format("cannot reach the session bus: {}", error->message);
    g_error_free(error);
    return fail(text);
  }

  std::string name_;
  std::string path_;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  std::function<void()> show_;
};

}  // namespace

std::unique_ptr<SessionInstance> make_session_instance(std::string name) {
  return std::make_unique<GdbusSessionInstance>(std::move(name));
}

}  // namespace quillwave
