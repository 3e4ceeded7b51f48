#include "shell/builder.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/system_opener.hpp"
#include "shell/access_list.hpp"
#include "shell/compositing_choice.hpp"
#include "shell/gtk/shell_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

// GTK on its X11 backend, whatever the session: the window, the global shortcuts and the paste
// are X11's, and on a Wayland login they run through Xwayland. A GDK_BACKEND of the session
// would override the choice; it is set aside while GTK opens its display and given back for
// the programs this one starts.
bool open_x11_display() {
  const char* chosen = std::getenv("GDK_BACKEND");
  std::optional<std::string> session_choice;
  if (chosen) session_choice = chosen;
  unsetenv("GDK_BACKEND");
  gdk_set_allowed_backends("x11");
  bool opened = gtk_init_check(nullptr, nullptr);
  if (session_choice) setenv("GDK_BACKEND", session_choice->c_str(), 1);
  return opened;
}

}  // namespace

Builder::Builder()
    : states_(std::make_unique<StateRegistry>()),
      access_check_(acl_allows),
      system_opener_(make_system_opener()) {}

Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
  on_page_load_ = std::move(hook);
  return *this;
}

Builder& Builder::keep_until_listened(std::vector<std::string> events,
                                      std::chrono::milliseconds max_age,
                                      std::vector<std::string> meant_for_the_page) {
  kept_events_ = {std::move(events), max_age, std::move(meant_for_the_page)};
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::access_check(AccessCheck check) {
  access_check_ = std::move(check);
  return *this;
}

Builder& Builder::system_opener(std::shared_ptr<SystemOpener> opener) {
  system_opener_ = std::move(opener);
  return *this;
}

Result<int> Builder::run(Manifest manifest) {
  // The page is one small interface that idles all day and redraws its meter while recording:
  // its script runs in the baseline JIT, which takes a tenth or more off the cores a recording
  // costs in the interpreter for some 4 MiB; the optimising tiers add memory and compile threads
  // and gain nothing more on code that never runs long. Set before any thread or web process
  // starts, so that the web processes inherit it; a user's own choice is kept.
  setenv("JSC_useDFGJIT", "false", 0);
  // Decided once, before any web process starts; tests read the choice on standard error.
  CompositingChoice compositing = choose_compositing(probe_gl_renderer());
  if (std::getenv("QUILLWAVE_TEST_PAGE_CONSOLE")) log_line(compositing_line(compositing));
  if (!open_x11_display()) {
    const char* display = std::getenv("DISPLAY");
    constexpr std::string_view kNeeded = "an X11 display is needed (an X.Org session or Xwayland)";
    if (!display || !*display)
      return fail(fmt::format("failed to initialize GTK: {}, and DISPLAY is not set", kNeeded));
    return fail(fmt::format("failed to initialize GTK: cannot open the X11 display {}; {}", display,
                            kNeeded));
  }
  // The shell's own application-information plugin comes with every application.
  plugins_.push_back(make_app_plugin(manifest.identity));
  auto app = std::make_shared<gtk::ShellApp>(gtk::ShellApp::Parts{
      std::move(manifest), std::move(plugins_), std::move(setup_), std::move(states_),
      std::move(handler_), std::move(access_check_), std::move(system_opener_),
      std::move(compositing), std::move(on_page_load_), std::move(kept_events_)});
  return app->run_loop();
}

}  // namespace quillwave
