// Session commands over the session bus: the interface `<name>.Commands` with the methods
// Toggle and Cancel on the object named after the bus name ("com.quillwave.app" serves
// /com/quillwave/app), on the process's shared bus connection, the one that holds the name.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>

#include "platform/session_commands.hpp"

namespace quillwave {

namespace {

std::string object_path_of(const std::string& name) {
  std::string path = "/" + name;
  std::ranges::replace(path, '.', '/');
  return path;
}

std::string interface_of(const std::string& name) {
  return name + ".Commands";
}

const char* method_of(SessionCommand command) {
  return command == SessionCommand::toggle ? "Toggle" : "Cancel";
}

std::string introspection_of(const std::string& name) {
  return fmt::format(
      "<node><interface name='{}'><method name='Toggle'/><method name='Cancel'/></interface>"
      "</node>",
      interface_of(name));
}

class GdbusSessionCommandServer : public SessionCommandServer {
 public:
  GdbusSessionCommandServer(GDBusConnection* bus, SessionCommandHandler handler)
      : bus_(bus), handler_(std::move(handler)) {}

  ~GdbusSessionCommandServer() override {
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }

  Result<void> start(const std::string& name) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_of(name).c_str(), &error);
    if (!node) return take_error("cannot describe the session commands", error);
    static const GDBusInterfaceVTable vtable{
        &GdbusSessionCommandServer::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        bus_, object_path_of(name).c_str(), node->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration_) return take_error("cannot serve the session commands", error);
    return {};
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GdbusSessionCommandServer*>(data);
    // Answered first: the sender returns at once, whatever the command sets going.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->handler_(g_strcmp0(method, "Toggle") == 0 ? SessionCommand::toggle
                                                    : SessionCommand::cancel);
  }

  static Result<void> take_error(std::string_view what, GError* error) {
    std::string text = fmt::format("{}: {}", what, error->message);
    g_error_free(error);
    return fail(text);
  }

  GDBusConnection* bus_;
  SessionCommandHandler handler_;
  guint registration_ = 0;
};

}  // namespace

Result<std::unique_ptr<SessionCommandServer>> serve_session_commands(
    const std::string& name, SessionCommandHandler handler) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = fmt::format("cannot reach the session bus: {}", error->message);
    g_error_free(error);
    return fail(text);
  }
  auto server = std::make_unique<GdbusSessionCommandServer>(bus, std::move(handler));
  if (auto started = server->start(name); !started) return fail(started.error());
  return server;
}

Result<Delivery> send_session_command(const std::string& name, SessionCommand command) {
  GError* error = nullptr;
  // A connection of its own, so that a caller on any thread shares nothing with the process.
  GDBusConnection* bus = nullptr;
  if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!bus) {
    std::string text = fmt::format("cannot reach the session bus: {}", error->message);
    g_error_free(error);
    return fail(text);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), object_path_of(name).c_str(), interface_of(name).c_str(),
      method_of(command), nullptr, G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
      nullptr, &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return Delivery::delivered;
  }
  bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
  std::string text = fmt::format("{} did not take the command: {}", name, error->message);
  g_error_free(error);
  if (absent) return Delivery::nobody_serves;
  return fail(text);
}

}  // namespace quillwave
