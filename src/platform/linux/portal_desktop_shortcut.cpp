// The desktop's shortcut through the global-shortcuts portal on the session bus, in the order
// the portal wants: the caller registered (newer portals ask who calls; older ones have no
// registry, which is no fault), a session created, the shortcuts listed so that a binding made
// in an earlier session is reused, and only then a bind, which may ask the user. Each step's
// answer comes as a Response signal on the request object the step names.
#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <optional>

#include "platform/desktop_shortcut.hpp"

namespace quillwave {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr guint32 kResponseCancelled = 1;

using Outcome = ShortcutOutcome::Kind;

class PortalDesktopShortcut : public DesktopShortcut {
 public:
  PortalDesktopShortcut(std::string app_id, ShortcutRequest request,
                        std::function<void(ShortcutOutcome)> done, std::function<void()> pressed)
      : app_id_(std::move(app_id)),
        request_(std::move(request)),
        done_(std::move(done)),
        pressed_(std::move(pressed)),
        cancellable_(g_cancellable_new()) {}

  ~PortalDesktopShortcut() override {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (!bus_) return;
    for (guint subscription :
         {response_subscription_, activated_subscription_, changed_subscription_})
      if (subscription) g_dbus_connection_signal_unsubscribe(bus_, subscription);
    if (!session_.empty())
      g_dbus_connection_call(bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session",
                             "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    g_object_unref(bus_);
  }

  void start() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return finish_with_error(Outcome::unavailable, "no session bus", error);
    // Errors are no fault here: a portal before version 1.19 has no registry.
    call("org.freedesktop.host.portal.Registry", "Register",
         g_variant_new("(s@a{sv})", app_id_.c_str(), empty_options()),
         [](PortalDesktopShortcut* self, GVariant*, GError*) { self->ask_version(); });
  }

 private:
  using Step = void (*)(PortalDesktopShortcut* self, GVariant* reply, GError* error);

  struct Call {
    PortalDesktopShortcut* self;
    Step step;
  };

  // Calls a method of the portal; the step runs with the reply or the error, unless this object
  // went first.
  void call(const char* interface, const char* method, GVariant* arguments, Step step) {
    g_dbus_connection_call(bus_, kPortal, kPortalPath, interface, method, arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &PortalDesktopShortcut::on_reply, new Call{this, step});
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    Call call = *static_cast<Call*>(data);
    delete static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    call.step(call.self, reply, error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
  }

  void ask_version() {
    call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kShortcuts, "version"),
         [](PortalDesktopShortcut* self, GVariant* reply, GError* error) {
           if (!reply)
             return self->finish(Outcome::unavailable,
                                 fmt::format("no global-shortcuts portal ({})", error->message));
           self->create_session();
         });
  }

  void create_session() {
    std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    request(token, "CreateSession", g_variant_new("(a{sv})", &options),
            [](PortalDesktopShortcut* self, GVariant* results) {
              // A text by the portal's documentation; some send an object path.
              const char* session = nullptr;
              if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
                  !g_variant_lookup(results, "session_handle", "&o", &session))
                return self->finish(Outcome::refused, "the portal made no session");
              self->session_ = session;
              self->listen_for_presses();
              self->list_shortcuts();
            });
  }

  void list_shortcuts() {
    std::string token = next_token();
    request(token, "ListShortcuts",
            g_variant_new("(o@a{sv})", session_.c_str(), token_options(token)),
            [](PortalDesktopShortcut* self, GVariant* results) {
              if (auto trigger = self->our_trigger(results)) return self->bound(*trigger, true);
              self->bind_shortcuts();
            });
  }

  void bind_shortcuts() {
    std::string token = next_token();
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(request_.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(request_.preferred_trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", request_.id.c_str(), &properties);
    request(token, "BindShortcuts",
            g_variant_new("(oa(sa{sv})s@a{sv})", session_.c_str(), &shortcuts, "",
                          token_options(token)),
            [](PortalDesktopShortcut* self, GVariant* results) {
              if (auto trigger = self->our_trigger(results)) return self->bound(*trigger, false);
              self->finish(Outcome::refused, "the desktop bound no shortcut for it");
            });
  }

  using Answered = void (*)(PortalDesktopShortcut* self, GVariant* results);

  // Calls a method that answers through a request object, listening on that object first.
  void request(const std::string& token, const char* method, GVariant* arguments,
               Answered answered) {
    answered_ = answered;
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;  // without the ':'
    std::ranges::replace(sender, '.', '_');
    std::string path = fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
    if (response_subscription_) g_dbus_connection_signal_unsubscribe(bus_, response_subscription_);
    response_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalDesktopShortcut::on_response, this, nullptr);
    method_ = method;
    call(kShortcuts, method, arguments, [](PortalDesktopShortcut* self, GVariant*, GError* error) {
      if (error)
        self->finish(Outcome::refused,
                     fmt::format("the portal's {} failed: {}", self->method_, error->message));
    });
  }

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalDesktopShortcut*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    g_dbus_connection_signal_unsubscribe(self->bus_, self->response_subscription_);
    self->response_subscription_ = 0;
    if (response == 0)
      self->answered_(self, results);
    else if (response == kResponseCancelled)
      self->finish(Outcome::refused, "the request to bind it was declined");
    else
      self->finish(Outcome::refused,
                   fmt::format("the desktop ended the portal's {} unanswered", self->method_));
    g_variant_unref(results);
  }

  // The trigger the desktop reports for our shortcut, when the answer's list holds it.
  std::optional<std::string> our_trigger(GVariant* results) {
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!shortcuts) return std::nullopt;
    std::optional<std::string> trigger = trigger_in(shortcuts);
    g_variant_unref(shortcuts);
    return trigger;
  }

  std::optional<std::string> trigger_in(GVariant* shortcuts) {
    std::optional<std::string> trigger;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
      if (!trigger && request_.id == id) {
        const char* description = "";
        g_variant_lookup(properties, "trigger_description", "&s", &description);
        trigger = description;
      }
      g_variant_unref(properties);
    }
    return trigger;
  }

  void listen_for_presses() {
    activated_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortal, kShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalDesktopShortcut::on_activated, this, nullptr);
    changed_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortal, kShortcuts, "ShortcutsChanged", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalDesktopShortcut::on_changed, this, nullptr);
  }

  // The user gave the shortcut another trigger in the desktop's settings.
  static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalDesktopShortcut*>(data);
    if (!self->bound_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const char* session = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
    std::optional<std::string> trigger;
    if (self->session_ == session) trigger = self->trigger_in(shortcuts);
    g_variant_unref(shortcuts);
    if (trigger) self->done_(ShortcutOutcome{Outcome::bound, *trigger, true});
  }

  static void on_activated(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalDesktopShortcut*>(data);
    const char* session = nullptr;
    const char* id = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
    if (self->bound_ && self->session_ == session && self->request_.id == id) self->pressed_();
  }

  void bound(const std::string& trigger, bool reused) {
    bound_ = true;
    report(ShortcutOutcome{Outcome::bound, trigger, reused});
  }

  void finish(Outcome kind, std::string text) { report(ShortcutOutcome{kind, std::move(text)}); }

  void finish_with_error(Outcome kind, std::string_view what, GError* error) {
    std::string text = fmt::format("{}: {}", what, error->message);
    g_error_free(error);
    finish(kind, std::move(text));
  }

  void report(ShortcutOutcome outcome) {
    if (reported_) return;
    reported_ = true;
    done_(std::move(outcome));
  }

  std::string next_token() { return fmt::format("quillwave{}", ++tokens_); }

  static GVariant* empty_options() {
    return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
  }

  static GVariant* token_options(const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_builder_end(&options);
  }

  std::string app_id_;
  ShortcutRequest request_;
  std::function<void(ShortcutOutcome)> done_;
  std::function<void()> pressed_;
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  std::string session_;
  guint response_subscription_ = 0;
  guint activated_subscription_ = 0;
  guint changed_subscription_ = 0;
  Answered answered_ = nullptr;
  const char* method_ = "";
  int tokens_ = 0;
  bool bound_ = false;
  bool reported_ = false;
};

}  // namespace

std::unique_ptr<DesktopShortcut> bind_desktop_shortcut(std::string app_id, ShortcutRequest request,
                                                       std::function<void(ShortcutOutcome)> done,
                                                       std::function<void()> pressed) {
  auto shortcut = std::make_unique<PortalDesktopShortcut>(std::move(app_id), std::move(request),
                                                          std::move(done), std::move(pressed));
  shortcut->start();
  return shortcut;
}

}  // namespace quillwave
