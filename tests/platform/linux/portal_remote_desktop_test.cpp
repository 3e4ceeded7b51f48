// The remote-desktop portal's client against Debian's xdg-desktop-portal frontend, on the test
// desktop's private bus, with the test's own desktop behind it (remote_desktop_desktop.py as
// the backend), and against a stand-in for a newer frontend that keeps the permission.
#include "platform/linux/portal_remote_desktop.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/text_injection.hpp"
#include "platform/linux/wayland_text_injector.hpp"
#include "support/main_loop.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kBackend = "org.freedesktop.impl.portal.desktop.quillwavetest";
constexpr int kShiftL = 0xffe1;
constexpr int kInsert = 0xff63;

template <class Done>
bool turn_loop_until(Done done, std::chrono::milliseconds limit = 20s) {
  return testing::turn_main_loop_until(done, limit);
}

GDBusConnection* session_bus() {
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // the process's shared one
}

bool owned(const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  gboolean has = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  return has;
}

// The desktop behind the portal, and the portal: each a process of its own, ended with the
// object.
class PortalDesktop {
 public:
  enum class Kind { debian_frontend, newer_portal };

  explicit PortalDesktop(Kind kind)
      : folder_(std::filesystem::temp_directory_path() /
                ("portal-test-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    if (kind == Kind::newer_portal) {
      spawn({"/usr/bin/python3", DESKTOP_SCRIPT, "portal"}, {});
      service_ = "org.freedesktop.portal.Desktop";
    } else {
      std::ofstream(folder_ / "quillwavetest.portal")
          << "[portal]\nDBusName=" << kBackend
          << "\nInterfaces=org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=quillwavetest\n";
      spawn({"/usr/bin/python3", DESKTOP_SCRIPT, "backend", kBackend}, {});
      service_ = kBackend;
      EXPECT_TRUE(turn_loop_until([&] { return owned(kBackend); })) << "no backend";
      spawn({"/usr/libexec/xdg-desktop-portal", "--replace"},
            {"XDG_DESKTOP_PORTAL_DIR=" + folder_.string(), "XDG_CURRENT_DESKTOP=quillwavetest"});
    }
    EXPECT_TRUE(turn_loop_until([&] { return owned("org.freedesktop.portal.Desktop"); }))
        << "no portal on the bus";
  }
  ~PortalDesktop() {
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
      kill(*pid, SIGTERM);
      g_spawn_close_pid(*pid);
    }
    // Gone from the bus before the next test's own take the names.
    turn_loop_until([] { return !owned("org.freedesktop.portal.Desktop") && !owned(kBackend); },
                    10s);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path token_file() const { return folder_ / "remote-desktop-token"; }

  // The arguments of every call of the method so far, in order.
  std::vector<json> calls(const std::string& method) {
    GVariant* reply = test_call("Calls", nullptr);
    const char* text = "[]";
    if (reply) g_variant_get(reply, "(&s)", &text);
    std::vector<json> found;
    for (const json& call : json::parse(text))
      if (call["method"] == method) found.push_back(call["args"]);
    if (reply) g_variant_unref(reply);
    return found;
  }
  // The keysyms sent, as [keysym, state] pairs.
  std::vector<std::pair<int, int>> keysyms() {
    std::vector<std::pair<int, int>> sent;
    for (const json& args : calls("NotifyKeyboardKeysym"))
      sent.emplace_back(args[2].get<int>(), args[3].get<int>());
    return sent;
  }
  void refuse(bool refusing) { unref(test_call("Refuse", g_variant_new("(b)", refusing))); }
  void close_sessions() { unref(test_call("CloseSessions", nullptr)); }

 private:
  void spawn(std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> raw_argv, raw_env;
    for (auto& arg : argv) raw_argv.push_back(arg.data());
    raw_argv.push_back(nullptr);
    gchar** environ = g_get_environ();
    for (auto& entry : env) {
      auto equals = entry.find('=');
      environ = g_environ_setenv(environ, entry.substr(0, equals).c_str(),
                                 entry.substr(equals + 1).c_str(), TRUE);
    }
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, raw_argv.data(), environ, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                       nullptr, &pid, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    } else {
      pids_.push_back(pid);
    }
    g_strfreev(environ);
  }
  GVariant* test_call(const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), service_.c_str(), "/org/freedesktop/portal/desktop",
        "com.quillwave.TestDesktop", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (!reply) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }
  static void unref(GVariant* reply) {
    if (reply) g_variant_unref(reply);
  }

  std::filesystem::path folder_;
  std::string service_;
  std::vector<GPid> pids_;
};

// Starts the session and waits for the portal's answer.
bool start(RemoteDesktopPortal& portal) {
  bool ready = false;
  portal.start([&] { ready = true; });
  EXPECT_TRUE(turn_loop_until([&] { return ready; })) << "the start never ended";
  return portal.running();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RemoteDesktopPortalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_unsetenv("WAYLAND_DISPLAY");  // the test's desktop is X11 with a portal
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
};

// Debian's frontend (version 1, which keeps no permission): one session for the keyboard,
// asked without persistence; its chord goes as keysyms in order, after the one lone Shift that
// a new session may drop; later pastes reuse the session.
TEST_F(RemoteDesktopPortalTest, AKeyboardSessionSendsTheChordsKeysymsInOrder) {
  PortalDesktop desktop(PortalDesktop::Kind::debian_frontend);
  RemoteDesktopPortal portal(desktop.token_file());
  ASSERT_TRUE(start(portal)) << portal.failure();

  auto selected = desktop.calls("SelectDevices");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0][3]["types"], 1);  // the keyboard alone
  EXPECT_FALSE(selected[0][3].contains("persist_mode"));
  EXPECT_EQ(desktop.keysyms(), (std::vector<std::pair<int, int>>{{kShiftL, 1}, {kShiftL, 0}}));

  ASSERT_TRUE(portal.send_shift_insert());
  ASSERT_TRUE(start(portal));
  ASSERT_TRUE(portal.send_shift_insert());
  EXPECT_EQ(desktop.keysyms(), (std::vector<std::pair<int, int>>{{kShiftL, 1},
                                                                 {kShiftL, 0},
                                                                 {kShiftL, 1},
                                                                 {kInsert, 1},
                                                                 {kInsert, 0},
                                                                 {kShiftL, 0},
                                                                 {kShiftL, 1},
                                                                 {kInsert, 1},
                                                                 {kInsert, 0},
                                                                 {kShiftL, 0}}));
  EXPECT_EQ(desktop.calls("CreateSession").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(desktop.token_file()));
}

// The user refuses: the paste fails, nothing is typed through the portal, and the text stays on
// the clipboard (the X11 one here, as on GNOME, which passes it on to Wayland applications).
TEST_F(RemoteDesktopPortalTest, ARefusalFailsThePasteWithTheTextOnTheClipboard) {
  PortalDesktop desktop(PortalDesktop::Kind::debian_frontend);
  desktop.refuse(true);
  auto routes = std::make_shared<WaylandRoutes>(std::filesystem::temp_directory_path());

  // The main thread is this test's loop.
  struct LoopApp : AppHandle {
    Result<void> emit(std::string_view, const json&) override { return {}; }
    void post_to_main(std::function<void()> work) override { post_to_main_after(0ms, work); }
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
          [](gpointer job) {
            (*static_cast<std::function<void()>*>(job))();
            return G_SOURCE_REMOVE;
          },
          new std::function<void()>(std::move(work)),
          [](gpointer job) { delete static_cast<std::function<void()>*>(job); });
    }
    StateRegistry& states() override { return states_; }
    StateRegistry states_;
  };
  auto app = std::make_shared<LoopApp>();
  std::optional<Result<void>> reply;
  ::testing::internal::CaptureStderr();
  inject_on_main_thread(app, make_wayland_text_injector(routes), "Dictated text",
                        [&](Result<void> result) { reply = std::move(result); });
  EXPECT_TRUE(turn_loop_until([&] { return reply.has_value(); }));
  std::string stderr_text = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(reply && !*reply);
  EXPECT_NE(reply->error().find("the user did not allow the remote-desktop session"),
            std::string::npos)
      << reply->error();
  EXPECT_NE(stderr_text.find("Falling back to typing."), std::string::npos) << stderr_text;
  EXPECT_TRUE(desktop.keysyms().empty());
  gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(held, "Dictated text");
  g_free(held);
}

// A portal that keeps the permission: asked with persist_mode 2 the first time; the token it
// gives is kept and offered at the next start of the program, which the user need not allow
// again (the desktop refuses every dialog now); each start's new token replaces the last.
TEST_F(RemoteDesktopPortalTest, APermissionKeptIsAskedForOnce) {
  PortalDesktop desktop(PortalDesktop::Kind::newer_portal);
  {
    RemoteDesktopPortal first_run(desktop.token_file());
    ASSERT_TRUE(start(first_run)) << first_run.failure();
    ASSERT_TRUE(first_run.send_shift_insert());
  }
  auto selected = desktop.calls("SelectDevices");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0][1]["persist_mode"], 2);
  EXPECT_FALSE(selected[0][1].contains("restore_token"));
  EXPECT_EQ(read_file(desktop.token_file()), "token-1");

  desktop.refuse(true);
  RemoteDesktopPortal second_run(desktop.token_file());
  ASSERT_TRUE(start(second_run)) << second_run.failure();
  selected = desktop.calls("SelectDevices");
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[1][1]["restore_token"], "token-1");
  EXPECT_EQ(read_file(desktop.token_file()), "token-2");
}

// The desktop ends the session (the user stops sharing): the chord fails rather than going
// nowhere, and the next paste starts a new session.
TEST_F(RemoteDesktopPortalTest, ASessionTheDesktopEndedIsStartedAnew) {
  PortalDesktop desktop(PortalDesktop::Kind::newer_portal);
  RemoteDesktopPortal portal(desktop.token_file());
  ASSERT_TRUE(start(portal));
  desktop.close_sessions();
  EXPECT_TRUE(turn_loop_until([&] { return !portal.running(); }));
  EXPECT_FALSE(portal.send_shift_insert());
  ASSERT_TRUE(start(portal)) << portal.failure();
  EXPECT_EQ(desktop.calls("CreateSession").size(), 2u);
}

}  // namespace
}  // namespace quillwave
