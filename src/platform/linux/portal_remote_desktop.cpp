#include "platform/linux/portal_remote_desktop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/atomic_file.hpp"

namespace quillwave {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr guint32 kKeyboard = 1;  // the device types of SelectDevices
constexpr guint32 kPersistUntilRevoked = 2;
constexpr int kShiftL = 0xffe1;  // X keysyms, as the portal takes them
constexpr int kInsert = 0xff63;
constexpr guint kAnswerWithin = 60;  // seconds for the portal and the user
// After the session starts: mutter has been seen dropping the first keysym of a new session,
// so a lone Shift press goes first, and the chord waits this long after it.
constexpr guint kSettleMs = 250;

// A portal request's object path, which the caller knows before the call from its own token,
// so that its Response cannot come before the subscription.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);
}

std::string read_token(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return token;
}

// What an asynchronous call answers to: the portal object and the start it belongs to, so
// that an answer that comes after that start was given up changes nothing.
struct Pending {
  class RemoteDesktopPortal* portal;
  unsigned attempt;
};

}  // namespace

RemoteDesktopPortal::RemoteDesktopPortal(std::filesystem::path token_file)
    : token_file_(std::move(token_file)), cancellable_(g_cancellable_new()) {}

RemoteDesktopPortal::~RemoteDesktopPortal() {
  g_cancellable_cancel(cancellable_);
  if (!session_.empty()) close_session();
  forget_session();
  if (deadline_) g_source_remove(deadline_);
  g_object_unref(cancellable_);
  if (bus_) g_object_unref(bus_);
}

void RemoteDesktopPortal::start(std::function<void()> ready) {
  waiting_.push_back(std::move(ready));
  if (state_ == State::running) return finish();
  if (state_ == State::starting) return;
  state_ = State::starting;
  failure_.clear();
  ++attempt_;
  if (!bus_) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      std::string reason = fmt::format("no session bus: {}", error->message);
      g_error_free(error);
      return give_up(reason);
    }
  }
  deadline_ = g_timeout_add_seconds(
      kAnswerWithin,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<RemoteDesktopPortal*>(data);
        self->deadline_ = 0;
        self->give_up("the desktop portal did not answer in time");
        return G_SOURCE_REMOVE;
      },
      this);
  // The version says whether the portal can keep the permission.
  g_dbus_connection_call(
      bus_, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kRemoteDesktop, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
        RemoteDesktopPortal* self = pending->portal;
        if (pending->attempt != self->attempt_) {
          if (error) g_error_free(error);
          if (reply) g_variant_unref(reply);
          return;
        }
        if (!reply) {
          std::string reason =
              fmt::format("the desktop offers no remote-desktop portal ({})", error->message);
          g_error_free(error);
          return self->give_up(reason);
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
          self->version_ = g_variant_get_uint32(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        self->create_session();
      },
      new Pending{this, attempt_});
}

void RemoteDesktopPortal::create_session() {
  std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token().c_str()));
  request("CreateSession", g_variant_new("(a{sv})", &options), token,
          &RemoteDesktopPortal::session_created);
}

void RemoteDesktopPortal::session_created(GVariant* results) {
  const char* session = nullptr;
  if (!g_variant_lookup(results, "session_handle", "&s", &session))
    return give_up("the desktop portal made no session");
  session_ = session;
  closed_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, "org.freedesktop.portal.Session", "Closed", session_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         gpointer data) {
        // The user or the desktop ended it: the next paste starts another.
        auto* self = static_cast<RemoteDesktopPortal*>(data);
        if (self->state_ == State::starting)
          self->give_up("the remote-desktop session was closed");
        else
          self->forget_session();
      },
      this, nullptr);
  std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboard));
  if (version_ >= 2) {
    g_variant_builder_add(&options, "{sv}", "persist_mode",
                          g_variant_new_uint32(kPersistUntilRevoked));
    std::string kept = read_token(token_file_);
    if (!kept.empty())
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(kept.c_str()));
  }
  request("SelectDevices", g_variant_new("(oa{sv})", session_.c_str(), &options), token,
          &RemoteDesktopPortal::devices_selected);
}

void RemoteDesktopPortal::devices_selected(GVariant*) {
  std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  request("Start", g_variant_new("(osa{sv})", session_.c_str(), "", &options), token,
          &RemoteDesktopPortal::started);
}

void RemoteDesktopPortal::started(GVariant* results) {
  guint32 devices = 0;
  g_variant_lookup(results, "devices", "u", &devices);
  if (!(devices & kKeyboard)) return give_up("the desktop portal gave no keyboard");
  // Each start gives a new token; the one offered is used up.
  const char* token = nullptr;
  if (g_variant_lookup(results, "restore_token", "&s", &token) && *token) {
    if (auto kept = write_file_atomically(token_file_, token); !kept)
      g_warning("the portal's permission is not kept: %s", kept.error().c_str());
  }
  (void)keysym(kShiftL, true);
  (void)keysym(kShiftL, false);
  settle_ = g_timeout_add(
      kSettleMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<RemoteDesktopPortal*>(data);
        self->settle_ = 0;
        self->state_ = State::running;
        self->finish();
        return G_SOURCE_REMOVE;
      },
      this);
}

void RemoteDesktopPortal::request(const char* method, GVariant* parameters,
                                  const std::string& token, Then then) {
  then_ = then;
  response_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, "org.freedesktop.portal.Request", "Response",
      request_path(bus_, token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, const char*, const char*, const char*,
         GVariant* parameters, gpointer data) {
        auto* self = static_cast<RemoteDesktopPortal*>(data);
        g_dbus_connection_signal_unsubscribe(bus, std::exchange(self->response_, 0));
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        self->answered(response, results);
        g_variant_unref(results);
      },
      this, nullptr);
  g_dbus_connection_call(
      bus_, kPortal, kPortalPath, kRemoteDesktop, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply) return g_variant_unref(reply);  // the answer comes as the Response
        bool current = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                       pending->attempt == pending->portal->attempt_;
        std::string reason = fmt::format("the desktop portal failed: {}", error->message);
        g_error_free(error);
        if (current) pending->portal->give_up(reason);
      },
      new Pending{this, attempt_});
}

// The Response's codes: 0 success, 1 the user cancelled, 2 ended otherwise.
void RemoteDesktopPortal::answered(guint32 response, GVariant* results) {
  if (response == 1) return give_up("the user did not allow the remote-desktop session");
  if (response != 0) return give_up("the desktop portal refused the remote-desktop session");
  (this->*then_)(results);
}

void RemoteDesktopPortal::give_up(std::string reason) {
  failure_ = std::move(reason);
  ++attempt_;  // answers still on the way change nothing
  if (!session_.empty()) close_session();
  forget_session();
  finish();
}

void RemoteDesktopPortal::finish() {
  if (deadline_) g_source_remove(std::exchange(deadline_, 0));
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& ready : waiting) ready();
}

void RemoteDesktopPortal::close_session() {
  // A portal that has ended is not started again for this, nor for the keys below.
  g_dbus_connection_call(bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                         nullptr);
}

void RemoteDesktopPortal::forget_session() {
  if (closed_) g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_, 0));
  if (response_) g_dbus_connection_signal_unsubscribe(bus_, std::exchange(response_, 0));
  if (settle_) g_source_remove(std::exchange(settle_, 0));
  session_.clear();
  state_ = State::idle;
}

std::string RemoteDesktopPortal::next_token() {
  return fmt::format("quillwave{}", ++tokens_);
}

Result<void> RemoteDesktopPortal::keysym(int keysym, bool pressed) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeysym",
      g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, keysym, pressed ? 1u : 0u), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return {};
  }
  std::string reason = error->message;
  g_error_free(error);
  return fail(reason);
}

Result<void> RemoteDesktopPortal::send_shift_insert() {
  if (state_ != State::running) return fail(std::string("the remote-desktop session has ended"));
  for (auto [key, pressed] : {std::pair{kShiftL, true}, {kInsert, true}, {kInsert, false}}) {
    if (auto sent = keysym(key, pressed); !sent) {
      (void)keysym(kShiftL, false);  // never left held
      return sent;
    }
  }
  return keysym(kShiftL, false);
}

}  // namespace quillwave
