#pragma once
// The running application on GTK: plugins, state, the window "main" with its page, the bridge.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/flow_limit.hpp"
#include "platform/system_opener.hpp"
#include "shell/application.hpp"
#include "shell/bridge_router.hpp"
#include "shell/builder.hpp"
#include "shell/compositing_choice.hpp"
#include "shell/event_hub.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_view.hpp"
#include "shell/page_outbox.hpp"

namespace quillwave::gtk {

// Told to the page when the window manager asks to close its window, which is hidden.
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";

// Events on their way to the page beyond which a producer that awaits room_for_event() waits:
// enough to keep the page busy, few enough that a call's answer is never queued far behind.
inline constexpr std::size_t kEventsInFlight = 256;

class ShellApp : public Application, public std::enable_shared_from_this<ShellApp> {
 public:
  struct Parts {
    Manifest manifest;
    std::vector<std::unique_ptr<Plugin>> plugins;
    SetupHook setup;
    std::unique_ptr<StateRegistry> states;
    InvokeHandler handler;
    AccessCheck access_check;
    std::shared_ptr<SystemOpener> system_opener;
    CompositingChoice compositing;
    PageLoadHook on_page_load;
    KeptEvents kept_events;
  };
  explicit ShellApp(Parts parts);
  ~ShellApp() override;

  // Runs the event loop on this thread; the window is created and the set-up hook run as soon
  // as the loop is ready. Returns the exit status.
  int run_loop();

  Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
  Awaitable<void> room_for_event() override;
  void post_to_main(std::function<void()> work) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  StateRegistry& states() override { return *parts_.states; }
  Plugin* plugin(std::string_view name) override;
  void add_plugin(std::unique_ptr<Plugin> plugin) override;
  Window* window(std::string_view label) override;
  const Manifest& manifest() const override { return parts_.manifest; }
  void exit(int status) override;

 private:
  struct MainWindow {
    std::unique_ptr<PageView> page;
    std::unique_ptr<GtkShellWindow> window;
    std::string uri;  // the page it shows
  };

  void start();
  Result<void> create_windows();
  void on_call(PageMessage message);
  void on_new_document();
  void on_page_gone();
  static gboolean on_close_request(GtkWidget* widget, GdkEvent*, gpointer self);
  void hand_to_system(const std::string& uri);
  PageOutbox::Hooks outbox_hooks();

  Parts parts_;
  EventHub events_{[this](const std::string& event) { outbox_.listening(event); }};
  // From emit() until the page has run the event: what a fast producer may have queued.
  std::shared_ptr<FlowLimit> events_in_flight_ = std::make_shared<FlowLimit>(kEventsInFlight);
  // Events and answers on their way to the page, in the order they were made.
  PageOutbox outbox_{outbox_hooks(), events_in_flight_};
  std::vector<MainWindow> windows_;  // the manifest has the one window "main"; calls and
                                     // events go to its page
  int exit_status_ = 0;
  bool running_ = false;
  std::optional<std::chrono::steady_clock::time_point> page_last_gone_;
};

}  // namespace quillwave::gtk
