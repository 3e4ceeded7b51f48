#include "shell/builder.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

#include "base/log.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/system_opener.hpp"
#include "shell/access_list.hpp"
#include "shell/compositing_choice.hpp"
#include "shell/gtk/shell_app.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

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
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("failed to initialize GTK: cannot open display ") +
                (display ? display : "(DISPLAY not set)"));
  }
  // The shell's own application-information plugin comes with every application.
  plugins_.push_back(make_app_plugin(manifest.identity));
  auto app = std::make_shared<gtk::ShellApp>(gtk::ShellApp::Parts{
      std::move(manifest), std::move(plugins_), std::move(setup_), std::move(states_),
      std::move(handler_), std::move(access_check_), std::move(system_opener_),
      std::move(compositing), std::move(on_page_load_)});
  return app->run_loop();
}

}  // namespace quillwave
