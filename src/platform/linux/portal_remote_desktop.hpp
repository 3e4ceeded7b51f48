#pragma once
// The desktop's remote-desktop portal (org.freedesktop.portal.RemoteDesktop: GNOME, KDE) as a
// keyboard for the paste chord. Its session is started at the first paste that needs it, which
// asks the user for permission; where the portal can keep that permission (its version 2),
// the token it gives is kept in the data folder and offered at the next start, so the user
// allows it once. The chord goes as keysyms, which the keyboard layout does not change.
// Main thread only.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

class RemoteDesktopPortal {
 public:
  // `token_file` keeps the permission between runs.
  explicit RemoteDesktopPortal(std::filesystem::path token_file);
  ~RemoteDesktopPortal();
  RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
  RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

  // Starts the session unless one runs, then calls `ready` once on the main thread: when it
  // runs, when the portal or the user refused it, or when the portal has not answered within
  // a minute. Calls during a start wait for that start.
  void start(std::function<void()> ready);
  bool running() const { return state_ == State::running; }
  // Why the last start failed.
  const std::string& failure() const { return failure_; }

  // Shift pressed, Insert pressed and released, Shift released.
  Result<void> send_shift_insert();

 private:
  enum class State { idle, starting, running };
  using Then = void (RemoteDesktopPortal::*)(GVariant* results);

  // The steps of a start, each a portal request whose Response leads to the next.
  void create_session();
  void session_created(GVariant* results);
  void devices_selected(GVariant* results);
  void started(GVariant* results);
  void request(const char* method, GVariant* parameters, const std::string& token, Then then);
  void answered(guint32 response, GVariant* results);
  void give_up(std::string reason);
  void finish();  // calls the waiting
  void close_session();
  void forget_session();
  std::string next_token();
  Result<void> keysym(int keysym, bool pressed);

  std::filesystem::path token_file_;
  GDBusConnection* bus_ = nullptr;
  State state_ = State::idle;
  std::string failure_;
  std::vector<std::function<void()>> waiting_;
  guint32 version_ = 1;
  std::string session_;  // the session's object path
  guint closed_ = 0;     // the subscription to its Closed signal
  guint response_ = 0;   // the subscription to the pending request's Response
  Then then_ = nullptr;
  guint deadline_ = 0;    // the timeout of a start
  guint settle_ = 0;      // the pause after the session started
  unsigned attempt_ = 0;  // which start an answer belongs to
  unsigned tokens_ = 0;
  GCancellable* cancellable_ = nullptr;
};

}  // namespace quillwave
