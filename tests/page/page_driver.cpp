#include "page_driver.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"
#include "manifest/manifest.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave::page_test {

namespace {

// An Xvfb that ends with the process, even when the process is killed.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(ready[1], 3);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // Xvfb takes a free number itself and writes it once it accepts clients.
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~PrivateDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next)
    found = find_web_view(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

json save_page(cairo_surface_t* page, const std::string& base) {
  cairo_surface_flush(page);
  cairo_surface_write_to_png(page, (base + ".png").c_str());
  int width = cairo_image_surface_get_width(page);
  int height = cairo_image_surface_get_height(page);
  cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(shown);
  for (int y = 0; y < height; y += 8)
    for (int x = 0; x < width; x += 8) {
      double shade = ((x + y) / 8) % 2 ? 0.85 : 0.65;
      cairo_set_source_rgb(cr, shade, shade, shade);
      cairo_rectangle(cr, x, y, 8, 8);
      cairo_fill(cr);
    }
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(shown, (base + "-on-checkers.png").c_str());
  cairo_surface_destroy(shown);

  auto alpha = [&](int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(page);
    return static_cast<int>(data[y * cairo_image_surface_get_stride(page) + x * 4 + 3]);
  };
  return {{"width", width},
          {"height", height},
          {"cornerAlpha", alpha(0, 0)},
          {"centreAlpha", alpha(width / 2, height / 2)}};
}

// Where everything on the page lies and how opaque it is, or null while an animation runs;
// endless animations (spinners, pulsing hints) are left out.
constexpr const char* kMotion = R"JS((() => {
  const looping = new Set(document.getAnimations()
    .filter((a) => a.effect.getComputedTiming().iterations === Infinity)
    .map((a) => a.effect.target));
  if (document.getAnimations().some((a) => a.playState === 'running' && !looping.has(a.effect.target)))
    return null;
  // The views' entrances and step changes are driven by script frame by frame and end with no
  // transform left: until then they still move, however slowly a loaded machine draws them.
  if ([...document.body.querySelectorAll('[style]')].some((e) =>
        e.style.transform !== '' && e.style.transform !== 'none'))
    return null;
  return [...document.body.querySelectorAll('*')].filter((e) => !looping.has(e)).map((e) => {
    const r = e.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height, getComputedStyle(e).opacity].join();
  }).join(';');
})())JS";

}  // namespace

void use_private_display() {
  static PrivateDisplay display;
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::filesystem::path snapshot_folder() {
  return QW_SNAPSHOT_DIR;
}

void CoreDouble::answer(const std::string& command, Answer answer) {
  std::lock_guard hold(mutex_);
  answers_[command] = std::move(answer);
}

void CoreDouble::release(const std::string& command, Answer answer) {
  std::shared_ptr<Responder> responder;
  {
    std::lock_guard hold(mutex_);
    responder = std::move(held_[command]);
    held_.erase(command);
    answers_.erase(command);
  }
  if (!responder) return;
  if (answer.error.empty())
    responder->resolve(answer.value);
  else
    responder->reject(answer.error);
}

int CoreDouble::calls(const std::string& command) {
  std::lock_guard hold(mutex_);
  return count_[command];
}

json CoreDouble::last_args(const std::string& command) {
  std::lock_guard hold(mutex_);
  return args_[command];
}

bool CoreDouble::handle(CommandCall& call) {
  Answer answer;
  {
    std::lock_guard hold(mutex_);
    ++count_[call.name];
    args_[call.name] = call.args;
    if (call.name == "get_provider_api_key")
      answer.value = call.args.value("name", "") == "groq" ? json("gsk_snapshot") : json();
    else if (auto found = answers_.find(call.name); found != answers_.end())
      answer = found->second;
    if (answer.held) {
      held_[call.name] = call.responder;
      return true;
    }
  }
  if (call.name == "show_overlay_no_focus" && window) (void)window->show();
  if (answer.error.empty())
    call.responder->resolve(answer.value);
  else
    call.responder->reject(answer.error);
  return true;
}

ViewDriver::ViewDriver(Application& app, WebKitWebView* view, std::filesystem::path folder)
    : app_(app), view_(view), folder_(std::move(folder)) {}

void ViewDriver::emit(const std::string& event, const json& payload) {
  if (!ended) (void)app_.emit(event, payload);
}

bool ViewDriver::emit_until(const std::string& event, const std::string& condition,
                            std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until && !ended) {
    emit(event);
    if (wait_for(condition, std::min<std::chrono::milliseconds>(500ms, left_until(until))))
      return true;
  }
  return false;
}

std::chrono::milliseconds ViewDriver::left_until(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return std::max<std::chrono::milliseconds>(left, 1ms);
}

void ViewDriver::on_main(const std::function<void()>& work) {
  if (ended) return;
  // The work reads and writes the caller's locals: given up on, it must not run later.
  struct Turn {
    std::mutex mutex;
    std::condition_variable changed;
    bool given_up = false;
    bool done = false;
  };
  auto turn = std::make_shared<Turn>();
  app_.post_to_main([&work, turn] {
    std::unique_lock hold(turn->mutex);
    if (turn->given_up) return;
    work();
    turn->done = true;
    turn->changed.notify_all();
  });
  std::unique_lock hold(turn->mutex);
  if (!turn->changed.wait_for(hold, 20s, [&] { return turn->done; })) turn->given_up = true;
}

json ViewDriver::eval(const std::string& expression, std::chrono::milliseconds limit) {
  if (ended) return nullptr;
  auto result = std::make_shared<std::promise<json>>();
  std::future<json> answer = result->get_future();
  std::string script = "JSON.stringify((() => { try { return (" + expression +
                       "); } catch (e) { return null; } })())";
  app_.post_to_main([this, result, script] {
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* done, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<json>>> promise(
              static_cast<std::shared_ptr<std::promise<json>>*>(data));
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), done, nullptr);
          json parsed;
          if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            parsed = json::parse(text, nullptr, false);
            g_free(text);
          }
          if (value) g_object_unref(value);
          (*promise)->set_value(parsed.is_discarded() ? json() : parsed);
        },
        new std::shared_ptr<std::promise<json>>(result));
  });
  if (answer.wait_for(limit) != std::future_status::ready) return nullptr;
  return answer.get();
}

bool ViewDriver::wait_for(const std::string& condition, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until && !ended) {
    if (eval(condition, left_until(until)) == json(true)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool ViewDriver::settle(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  bool still = false;
  while (!still && std::chrono::steady_clock::now() < until && !ended) {
    json before = eval(kMotion, left_until(until));
    std::this_thread::sleep_for(250ms);
    still = before.is_string() && eval(kMotion, left_until(until)) == before;
  }
  std::this_thread::sleep_for(300ms);  // a frame drawn after the last change
  return still;
}

bool ViewDriver::click(const std::string& element) {
  return eval("(() => { const e = (" + element +
              "); if (!e) return false; e.click(); return true; })()") == json(true);
}

json ViewDriver::screen_point(const std::string& element, double from_left) {
  json box = eval("(() => { const r = (" + element +
                  ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()");
  json at = window_geometry();
  if (!box.is_array() || !at.is_object()) return nullptr;
  double x = box[0].get<double>() + (from_left < 0 ? box[2].get<double>() / 2 : from_left);
  double y = box[1].get<double>() + box[3].get<double>() / 2;
  return {{"x", at["x"].get<int>() + static_cast<int>(x)},
          {"y", at["y"].get<int>() + static_cast<int>(y)}};
}

bool ViewDriver::press_on(const std::string& element) {
  json at = screen_point(element);
  return at.is_object() &&
         xdotool("mousemove " + at["x"].dump() + " " + at["y"].dump() + " click 1");
}

json ViewDriver::snapshot(const std::string& name) {
  if (ended) return nullptr;
  using Job = std::pair<std::shared_ptr<std::promise<json>>, std::string>;
  auto result = std::make_shared<std::promise<json>>();
  std::future<json> answer = result->get_future();
  std::string path = (folder_ / name).string();
  app_.post_to_main([this, result, path] {
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
        nullptr,
        [](GObject* view, GAsyncResult* done, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          cairo_surface_t* page =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), done, nullptr);
          job->first->set_value(page ? save_page(page, job->second) : json());
          if (page) cairo_surface_destroy(page);
        },
        new Job(result, path));
  });
  if (answer.wait_for(20s) != std::future_status::ready) return nullptr;
  return answer.get();
}

json ViewDriver::screen_snapshot(const std::string& name) {
  json saved;
  std::string path = (folder_ / (name + ".png")).string();
  on_main([&] {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                   gdk_window_get_height(root));
    if (!screen) return;
    if (gdk_pixbuf_save(screen, path.c_str(), "png", nullptr, nullptr))
      saved = {{"width", gdk_pixbuf_get_width(screen)}, {"height", gdk_pixbuf_get_height(screen)}};
    g_object_unref(screen);
  });
  return saved;
}

json ViewDriver::screen_colour(const std::string& element, const json& expected,
                               std::chrono::milliseconds limit) {
  json at = screen_point(element, 10);
  if (!at.is_object()) return nullptr;
  int x = at["x"], y = at["y"];
  json colour;
  auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (!colour.is_null()) std::this_thread::sleep_for(100ms);
    colour = screen_pixel(x, y);
  } while (colour != expected && std::chrono::steady_clock::now() < until && !ended);
  return colour;
}

json ViewDriver::screen_pixel(int x, int y) {
  json colour;
  on_main([&] {
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pixel) return;
    const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
    colour = {rgb[0], rgb[1], rgb[2]};
    g_object_unref(pixel);
  });
  return colour;
}

json ViewDriver::tooltip_shown() {
  json text;
  on_main([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      GtkWidget* window = GTK_WIDGET(w->data);
      if (std::string_view(G_OBJECT_TYPE_NAME(window)) != "GtkTooltipWindow" ||
          !gtk_widget_get_mapped(window))
        continue;
      // The tooltip window holds a box with an image and a label.
      std::function<void(GtkWidget*)> find_label = [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget)) text = gtk_label_get_text(GTK_LABEL(widget));
        if (GTK_IS_CONTAINER(widget))
          gtk_container_foreach(
              GTK_CONTAINER(widget),
              [](GtkWidget* child, gpointer find) {
                (*static_cast<std::function<void(GtkWidget*)>*>(find))(child);
              },
              &find_label);
      };
      find_label(window);
      if (text.is_null()) text = "";
    }
    g_list_free(windows);
  });
  return text;
}

bool ViewDriver::pointer_grabbed() {
  bool grabbed = false;
  on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    grabbed = pointer && gdk_display_device_is_grabbed(display, pointer);
  });
  return grabbed;
}

void ViewDriver::move_window(int x, int y) {
  on_main([&] { gtk_window_move(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_))), x, y); });
}

json ViewDriver::window_geometry() {
  json geometry;
  on_main([&] {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
    if (!window) return;
    int x = 0, y = 0, width = 0, height = 0;
    gdk_window_get_origin(window, &x, &y);
    gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);
    geometry = {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  });
  return geometry;
}

int run_program(const json& settings, CoreDouble& core, Outcome& outcome, const Scenes& scenes) {
  // Xvfb's screen reports no refresh rate and no vblank, so the web view would draw about once
  // a second; a desktop's display draws at its refresh rate, which WebKit's timer stands for.
  setenv("WEBKIT_FORCE_VBLANK_TIMER", "1", 0);
  std::filesystem::create_directories(snapshot_folder());
  // The pointer in the corner, away from every window: no control shows its hover look in a
  // snapshot.
  xdotool("mousemove 1279 799");

  // A data folder of this run, holding the settings from an earlier day.
  static int runs = 0;
  const std::string identifier =
      "com.quillwave.snapshots-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  const auto data = std::filesystem::temp_directory_path() / identifier;
  std::filesystem::create_directories(data);
  std::ofstream(data / "settings.json") << settings.dump();

  std::unique_ptr<ViewDriver> page;
  std::thread driver;
  std::function<void()> cut_off;
  guint cut_off_source = 0;
  auto store = make_store_plugin(data);
  StorePlugin& settings_file = *store;
  Builder builder;
  builder.plugin(std::move(store))
      .setup([&](Application& app) -> Result<void> {
        (void)settings_file.open("settings.json");  // as the program's own set-up hook does
        core.window = app.window("main");
        WebKitWebView* view = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !view; w = w->next) view = find_web_view(GTK_WIDGET(w->data));
        g_list_free(windows);
        if (!view) return fail("no web view");
        page = std::make_unique<ViewDriver>(app, view, snapshot_folder());
        driver = std::thread([&app, &page, &core, &outcome, &scenes] {
          scenes(*page, core, outcome);
          app.post_to_main([&app] { app.exit(0); });
        });
        // Well short of the test's own limit, so that what went wrong is still reported: the
        // driver's waits give up at once, the one under way within its own limit.
        cut_off = [&app, &page, &cut_off_source] {
          cut_off_source = 0;
          log_line("page test: the scenes outlasted their time and were ended");
          page->ended = true;
          app.exit(3);
        };
        cut_off_source = g_timeout_add_seconds(
            240,
            [](gpointer cut) {
              (*static_cast<std::function<void()>*>(cut))();
              return G_SOURCE_REMOVE;
            },
            &cut_off);
        return {};
      })
      .invoke_handler([&core](CommandCall call, const AppHandlePtr&) { return core.handle(call); });

  Manifest manifest = build_manifest();
  manifest.identity.identifier = identifier;
  auto status = builder.run(std::move(manifest));
  if (cut_off_source) g_source_remove(cut_off_source);  // a later run's loop must not fire it
  if (page) page->ended = true;
  if (driver.joinable()) driver.join();
  std::ifstream file(data / "settings.json", std::ios::binary);
  outcome.settings_file_at_end.assign(std::istreambuf_iterator<char>(file), {});
  std::filesystem::remove_all(data);
  if (!status) log_line("page test: the program did not run: " + status.error());
  return status ? *status : -1;
}

const char* const kViewLayout = R"JS((() => {
  const scrolled = (e) => {
    for (let p = e.parentElement; p; p = p.parentElement)
      if (['auto', 'scroll'].includes(getComputedStyle(p).overflowY)) return true;
    return false;
  };
  const name = (e) => [e.tagName.toLowerCase(), e.getAttribute('data-testid') || e.getAttribute('aria-label') || '',
                       (e.textContent || '').trim().slice(0, 30)].join(' ');
  const shown = [...document.body.querySelectorAll('*')].filter((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
  });
  return {
    viewport: [innerWidth, innerHeight],
    outside: shown.filter((e) => {
      const r = e.getBoundingClientRect();
      const sideways = r.left < -0.5 || r.right > innerWidth + 0.5;
      const beyond = r.top < -0.5 || r.bottom > innerHeight + 0.5;
      return sideways || (beyond && !scrolled(e));
    }).map(name),
    cut: shown.filter((e) => {
      const s = getComputedStyle(e);
      const across = s.overflowX !== 'visible' && s.textOverflow !== 'ellipsis' &&
                     e.scrollWidth > e.clientWidth + 1;
      const down = ['hidden', 'clip'].includes(s.overflowY) && e.scrollHeight > e.clientHeight + 1;
      return across || down;
    }).map(name),
    // The faces the view uses have loaded, Jost's among them.
    jost: [...document.fonts].every((f) => f.status !== 'loading') &&
          [...document.fonts].some((f) => f.family.includes('Jost') && f.status === 'loaded'),
  };
})())JS";

void expect_view_laid_out(const json& snap, const json& layout, int width, int height) {
  EXPECT_EQ(snap.value("width", 0), width);
  EXPECT_EQ(snap.value("height", 0), height);
  ASSERT_TRUE(layout.is_object());
  EXPECT_EQ(layout["outside"], json::array()) << "out of the window and out of reach";
  EXPECT_EQ(layout["cut"], json::array()) << "cut off inside its box";
  EXPECT_EQ(layout["jost"], true);
}

std::string button(const std::string& text) {
  return "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
         json(text).dump() + ")";
}

std::string text_shown(const std::string& text) {
  return "document.body.innerText.includes(" + json(text).dump() + ")";
}

void need(ViewDriver& page, Outcome& out, const std::string& what, const std::string& condition) {
  if (!page.wait_for(condition)) out.failures.push_back("timed out: " + what);
}

void snap_settled(ViewDriver& page, Outcome& out, const std::string& name) {
  if (!page.settle()) out.checks["unsettled"].push_back(name);
  out.snaps[name] = page.snapshot(name);
}

const char* const kSettingsRead =
    "document.querySelector('[aria-label=\"Start recording\"]')?.disabled === false";

}  // namespace quillwave::page_test
