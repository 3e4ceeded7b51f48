#include "shell/gtk/shell_app.hpp"

#include "base/log.hpp"
#include "platform/app_folders.hpp"
#include "shell/app_origin.hpp"
#include "shell/event_plugin.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/window_plugin.hpp"

namespace quillwave::gtk {

namespace {

// The page is always dark: the toolkit's own windows over it (a drop-down list's options) take
// the dark variant of the theme, whatever the desktop's choice. Loading that variant parses the
// theme again, tens of milliseconds on the main thread: done once the page has begun to load,
// it runs while the web process starts, and no window has been shown yet.
void prefer_dark_toolkit_theme() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace

ShellApp::ShellApp(Parts parts) : parts_(std::move(parts)) {
  outbox_.keep_until_listened(parts_.kept_events.events, parts_.kept_events.max_age,
                              parts_.kept_events.meant_for_the_page);
  parts_.plugins.push_back(make_event_plugin(events_));
  parts_.plugins.push_back(
      make_window_plugin([this](std::string_view label) { return window(label); },
                         [this] {
                           std::vector<std::string> labels;
                           for (auto& entry : windows_) labels.emplace_back(entry.window->label());
                           return labels;
                         }));
}

ShellApp::~ShellApp() = default;

PageOutbox::Hooks ShellApp::outbox_hooks() {
  return {
      .schedule =
          [this](bool urgent) {
            // An answer is run at once when it is made on the main thread, as it was made.
            if (urgent && on_main_thread()) return outbox_.flush();
            auto flush = [weak = weak_from_this()] {
              if (auto self = weak.lock()) self->outbox_.flush();
            };
            if (urgent)
              post_to_main_loop_first(std::move(flush));
            else
              post_to_main_loop(std::move(flush));
          },
      .run_script =
          [this](const std::string& script, std::function<void()> ran) {
            if (windows_.empty()) {
              if (ran) ran();
              return;
            }
            windows_.front().page->run_script(script, std::move(ran));
          },
      .listened = [this](std::string_view event) { return events_.has_listeners(event); },
      .generation = [this] { return windows_.empty() ? 0 : windows_.front().page->generation(); },
  };
}

int ShellApp::run_loop() {
  running_ = true;
  post_to_main_loop([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->start();
  });
  gtk_main();
  running_ = false;
  windows_.clear();  // GTK objects go while still on the main thread
  // Plugins close now, whoever still holds the app (a running stream's callbacks do): a store
  // writes the change its automatic save has not written yet.
  parts_.plugins.clear();
  return exit_status_;
}

void ShellApp::start() {
  auto created = create_windows();
  Result<void> setup = created;
  if (created && parts_.setup) {
    try {
      setup = parts_.setup(*this);
    } catch (const std::exception& error) {
      setup = fail(error.what());
    }
    if (!setup) setup = fail("error encountered during setup hook: " + setup.error());
  }
  if (!setup) {
    log_line("Failed to setup app: " + setup.error());
    windows_.clear();
    exit(1);
    return;
  }
  post_to_main_loop(prefer_dark_toolkit_theme);
}

Result<void> ShellApp::create_windows() {
  const AppIdentity& identity = parts_.manifest.identity;
  PageView::Folders folders{app_data_folder(identity.identifier),
                            app_cache_folder(identity.identifier)};
  for (const WindowConfig& config : parts_.manifest.windows) {
    if (!config.create) continue;
    PageView::Callbacks callbacks{
        [this](PageMessage message) { on_call(std::move(message)); }, [this] { on_new_document(); },
        [this](const std::string& uri) { hand_to_system(uri); }, [this] { on_page_gone(); }};
    auto page = std::make_unique<PageView>(parts_.manifest.assets, folders, std::move(callbacks),
                                           parts_.compositing.accelerated);
    auto window = std::make_unique<GtkShellWindow>(config, parts_.manifest.default_window_icon,
                                                   page->widget());
    g_signal_connect(window->widget(), "delete-event", G_CALLBACK(&ShellApp::on_close_request),
                     this);
    std::string uri = app_url(config.url);
    page->load(uri);
    windows_.push_back({std::move(page), std::move(window), std::move(uri)});
  }
  return {};
}

// The window manager's close (Alt+F4, a panel's close) hides the window, as the page's own hide
// does: the program lives on in the tray, and only its "Quit" ends it. The page is told, so that
// it leaves what it showed (and the microphone test with it) as its own close does.
gboolean ShellApp::on_close_request(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  for (auto& entry : app->windows_)
    if (entry.window->widget() == widget) (void)entry.window->hide();
  (void)app->emit(kCloseRequestedEvent, nullptr);
  return TRUE;
}

// The new document has no listeners yet and knows nothing of what the old one started.
void ShellApp::on_new_document() {
  events_.clear();
  if (parts_.on_page_load) parts_.on_page_load(*this);
}

// What the dead page started ends now, not when the new one loads (which may take seconds on a
// busy machine): the microphone above all. The window is hidden, as a page finds it at start-up,
// and the new page shows it as it decides; a press meant for the dead page does not reach it.
// A web process that ends again soon after is likely to end at every load: the next one waits,
// so that the program does not spin on them.
void ShellApp::on_page_gone() {
  constexpr std::chrono::seconds kSoonAfter{30};
  constexpr std::chrono::milliseconds kPauseBeforeReload{3000};
  // The bar vanishes with its page: a press in the next seconds answers what it showed.
  constexpr std::chrono::milliseconds kPressesForTheDeadPage{2000};
  events_.clear();
  outbox_.page_gone(kPressesForTheDeadPage);
  if (parts_.on_page_load) parts_.on_page_load(*this);
  for (auto& entry : windows_) (void)entry.window->hide();
  const auto now = std::chrono::steady_clock::now();
  const bool again_soon = page_last_gone_ && now - *page_last_gone_ < kSoonAfter;
  page_last_gone_ = now;
  auto reload = [weak = weak_from_this()] {
    if (auto self = weak.lock())
      for (auto& entry : self->windows_) entry.page->load(entry.uri);
  };
  if (again_soon)
    post_to_main_loop_after(kPauseBeforeReload, std::move(reload));
  else
    reload();
}

// Only addresses meant for the desktop's web and mail handlers leave the program; a "file:" or
// other address the page strayed to is just dropped.
void ShellApp::hand_to_system(const std::string& uri) {
  if (parts_.system_opener && url_in_opener_scope(uri))
    (void)parts_.system_opener->open_url(uri, std::nullopt);
}

void ShellApp::on_call(PageMessage message) {
  std::uint64_t generation = windows_.front().page->generation();
  std::uint64_t id = message.id;
  auto responder = std::make_shared<Responder>(
      [weak = weak_from_this(), generation, id](bool ok, const nlohmann::json& body) {
        if (auto self = weak.lock()) self->outbox_.reply(generation, id, ok, body);
      });
  if (!message.unreadable.empty()) {
    responder->reject(message.unreadable);
    return;
  }
  CommandCall call{.name = std::move(message.cmd),
                   .args = std::move(message.args),
                   .window_label = std::string(windows_.front().window->label()),
                   .responder = std::move(responder)};
  BridgeRoutes routes{[this](std::string_view name) { return plugin(name); }, parts_.access_check,
                      parts_.handler};
  route_call(std::move(call), routes, shared_from_this());
}

Result<void> ShellApp::emit(std::string_view event, const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) return fail(std::string(kInvalidEventNameText));
  outbox_.event(event, payload);
  return {};
}

Awaitable<void> ShellApp::room_for_event() {
  auto flight = events_in_flight_;  // this app may be gone by the time the wait ends
  co_await flight->room();
}

void ShellApp::post_to_main(std::function<void()> work) {
  post_to_main_loop(std::move(work));
}

void ShellApp::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  post_to_main_loop_after(delay, std::move(work));
}

Plugin* ShellApp::plugin(std::string_view name) {
  for (auto& plugin : parts_.plugins)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

void ShellApp::add_plugin(std::unique_ptr<Plugin> plugin) {
  parts_.plugins.push_back(std::move(plugin));
}

Window* ShellApp::window(std::string_view label) {
  for (auto& entry : windows_)
    if (entry.window->label() == label) return entry.window.get();
  return nullptr;
}

void ShellApp::exit(int status) {
  post_to_main_loop([weak = weak_from_this(), status] {
    auto self = weak.lock();
    if (!self || !self->running_) return;
    self->exit_status_ = status;
    self->running_ = false;
    gtk_main_quit();
  });
}

}  // namespace quillwave::gtk
