#include "app/run.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/focus_return.hpp"
#include "app/keyring_access.hpp"
#include "app/page_load.hpp"
#include "app/quit.hpp"
#include "app/setup.hpp"
#include "app/text_injection.hpp"
#include "app/tray_menu.hpp"
#include "app/warm_up.hpp"
#include "audio/audio_state.hpp"
#include "base/log.hpp"
#include "manifest/manifest.hpp"
#include "platform/app_folders.hpp"
#include "platform/desktop_notifications.hpp"
#include "platform/desktop_shortcut.hpp"
#include "platform/session_commands.hpp"
#include "platform/session_instance.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {

namespace {

constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;

[[noreturn]] void die(const std::string& message) {
  log_line(message);
  std::exit(101);
}

// Builds the manifest on a thread of its own with an 8 MiB stack and waits for it.
Manifest build_manifest_on_thread() {
  struct Job {
    std::optional<Manifest> manifest;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kManifestThreadStack);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "build-manifest");
        try {
          static_cast<Job*>(data)->manifest = build_manifest();
        } catch (...) {
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    die(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
  pthread_join(thread, nullptr);
  if (!job.manifest) die("failed to build the generated application context during creation");
  return std::move(*job.manifest);
}

// A Wayland login: the program runs through Xwayland (the shell opens an X11 display), and its
// key grab reaches X11 applications alone; the hotkey's route beyond them is chosen at set-up.
std::optional<WaylandLogin> wayland_login(const AppIdentity& identity) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (!(wayland && *wayland) && !(session && std::string_view(session) == "wayland"))
    return std::nullopt;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  WaylandLogin login;
  login.desktop = desktop_of(desktop ? desktop : "", std::getenv("SWAYSOCK") != nullptr);
  std::error_code error;
  login.program_path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) login.program_path = "quillwave";
  login.bind = [app_id = identity.identifier](ShortcutRequest request,
                                              std::function<void(ShortcutOutcome)> done,
                                              std::function<void()> pressed) {
    return bind_desktop_shortcut(app_id, std::move(request), std::move(done), std::move(pressed));
  };
  return login;
}

}  // namespace

void run() {
  const AppIdentity identity = app_identity();
  Builder builder;

  auto store = make_store_plugin(app_data_folder(identity.identifier));
  StorePlugin& settings_store = *store;
  builder.plugin(make_autostart_plugin(identity))
      .plugin(make_opener_plugin())
      .plugin(make_os_plugin())
      .plugin(std::move(store));

  SetupBackends backends{make_global_shortcuts,
                         [](Application& app) { return build_tray(app, make_tray); }};
  backends.instance = make_session_instance(identity.identifier);
  backends.serve_commands = [name = identity.identifier](SessionCommandHandler handler) {
    return serve_session_commands(name, std::move(handler));
  };
  backends.wayland = wayland_login(identity);
  backends.settings_file = app_data_folder(identity.identifier) / "settings.json";
  // Started from the menu or at login, nobody reads standard error: the desktop shows the text.
  backends.tell_user = [identity](const std::string& message) {
    if (isatty(STDERR_FILENO)) return;
    (void)make_desktop_notifications(identity.product_name, identity.identifier)
        ->notify(identity.product_name, message);
  };
  SetupHook setup = app_setup(settings_store, std::move(backends));
  // The warm-up starts once the shell has set its environment and begun to load the page; the
  // page's first calls come well after that.
  builder.setup([setup = std::move(setup)](Application& app) {
    warm_up_services();
    watch_focus(app, make_focus_return());
    return setup(app);
  });

  BackgroundWork background;  // shares the state objects with the registry
  builder.manage(background.audio)
      .manage(background.mic_test)
      .manage(background.realtime)
      .manage(TextInjectionState{.make_injector =
                                     make_text_injectors(app_data_folder(identity.identifier))})
      .manage(background.keyring);

  builder.on_page_load([](Application& app) { end_what_the_last_page_started(app); });
  // A press made while the page still loads (a busy login) is acted on once it listens, so that
  // the next press stops what this one started, and so is a choice from the tray. A press made
  // as the web process dies was meant for the page that showed the recording it ends: the page
  // that comes back does not start one from it.
  builder.keep_until_listened({"hotkey-pressed", "escape-pressed", "show-main-window",
                               "open-settings", "open-history", "toggle-polish"},
                              std::chrono::seconds(10), {"hotkey-pressed", "escape-pressed"});

  builder.invoke_handler([](CommandCall call, const AppHandlePtr& app) {
    return dispatch_command(std::move(call), app);
  });

  Manifest manifest = build_manifest_on_thread();

  Result<int> status = builder.run(std::move(manifest));
  if (!status)
    die(fmt::format("error while running the Quillwave application: {}", status.error()));
  end_background_work(background);
  std::exit(*status);
}

}  // namespace quillwave
