// The program's instance in the login session: a well-known name on the session bus, owned by
// the bus connection, and so released by the bus when the process ends, however it ends.
#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/session_instance.hpp"

namespace quillwave {

namespace {

constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

class GdbusSessionInstance : public SessionInstance {
 public:
  explicit GdbusSessionInstance(std::string name) : name_(std::move(name)) {}
  ~GdbusSessionInstance() override {
    if (bus_) g_object_unref(bus_);
  }

  Result<void> hold() override {
    if (auto connected = connect(); !connected) return connected;
    GError* error = nullptr;
    GVariant* reply = call("RequestName", g_variant_new("(su)", name_.c_str(), kDoNotQueue),
                           G_VARIANT_TYPE("(u)"), &error);
    if (!reply) return take_error(error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != kPrimaryOwner) return fail(fmt::format("the bus name {} is taken", name_));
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

 private:
  Result<void> connect() {
    if (bus_) return {};
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return take_error(error);
    return {};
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
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<SessionInstance> make_session_instance(std::string name) {
  return std::make_unique<GdbusSessionInstance>(std::move(name));
}

}  // namespace quillwave
