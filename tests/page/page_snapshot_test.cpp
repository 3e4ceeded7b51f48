// The built page in the program's own WebKitGTK view under Xvfb. A scripted stand-in answers
// the core's commands at the dispatcher; a driver thread sends the core's events, waits for the
// page by evaluating script in the view, and saves PNG snapshots of the window's page under
// the build folder (QW_SNAPSHOT_DIR) for a person to look at.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "manifest/manifest.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/plugins.hpp"

namespace quillwave {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the stand-in answers for one command: a value, an error text, or nothing until told.
struct Answer {
  json value = nullptr;
  std::string error;
  bool held = false;
};

// The core's side: scripted answers, every call recorded.
class CoreDouble {
 public:
  void answer(const std::string& command, Answer answer) {
    std::lock_guard hold(mutex_);
    answers_[command] = std::move(answer);
  }
  // Answers a held call (main thread).
  void release(const std::string& command, Answer answer) {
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
  int calls(const std::string& command) {
    std::lock_guard hold(mutex_);
    return count_[command];
  }

  bool handle(CommandCall& call) {
    Answer answer;
    {
      std::lock_guard hold(mutex_);
      ++count_[call.name];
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

  Window* window = nullptr;

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::shared_ptr<Responder>> held_;
  std::map<std::string, int> count_;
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

// Runs on a thread of its own; every view operation is posted to the main thread.
class ViewDriver {
 public:
  ViewDriver(Application& app, WebKitWebView* view, std::filesystem::path folder)
      : app_(app), view_(view), folder_(std::move(folder)) {}

  void emit(const std::string& event, const json& payload = nullptr) {
    if (!ended) (void)app_.emit(event, payload);
  }

  // The value of a script expression, as JSON (null when it fails or the program has ended).
  json eval(const std::string& expression) {
    if (ended) return nullptr;
    auto result = std::make_shared<std::promise<json>>();
    std::future<json> answer = result->get_future();
    std::string script = "JSON.stringify((() => { try { return (" + expression +
                         "); } catch (e) { return null; } })())";
    on_main([this, result, script] {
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
    if (answer.wait_for(20s) != std::future_status::ready) return nullptr;
    return answer.get();
  }

  bool wait_for(const std::string& condition, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !ended) {
      if (eval(condition) == json(true)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The page as drawn, with its transparency, and the same laid over a checkerboard so that
  // what is see-through shows as such; returns the alpha of a few points.
  json snapshot(const std::string& name) {
    if (ended) return nullptr;
    using Job = std::pair<std::shared_ptr<std::promise<json>>, std::string>;
    auto result = std::make_shared<std::promise<json>>();
    std::future<json> answer = result->get_future();
    std::string path = (folder_ / name).string();
    on_main([this, result, path] {
      webkit_web_view_get_snapshot(
          view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
          nullptr,
          [](GObject* view, GAsyncResult* done, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            cairo_surface_t* page =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), done, nullptr);
            job->first->set_value(page ? save(page, job->second) : json());
            if (page) cairo_surface_destroy(page);
          },
          new Job(result, path));
    });
    if (answer.wait_for(20s) != std::future_status::ready) return nullptr;
    return answer.get();
  }

  std::atomic<bool> ended = false;  // the program's loop has ended: nothing answers any more

 private:
  static json save(cairo_surface_t* page, const std::string& base) {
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

  void on_main(const std::function<void()>& work) { app_.post_to_main(work); }

  Application& app_;
  WebKitWebView* view_;
  std::filesystem::path folder_;
};

struct Outcome {
  std::map<std::string, json> snaps;
  std::map<std::string, json> checks;
  std::vector<std::string> failures;
};

// Sizes the scene takes on the page: the bar's box and whether anything spills over it.
constexpr const char* kLayout = R"JS(({
  bar: (() => { const r = document.querySelector('[data-testid=overlay-bar]').getBoundingClientRect();
                return [r.x, r.y, r.width, r.height]; })(),
  overflowing: [...document.querySelectorAll('[data-testid=overlay-bar] *')].filter((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && (r.right > 400.5 || r.bottom > 95.5 || r.left < -0.5 || r.top < -0.5) &&
           getComputedStyle(e).position !== 'absolute';
  }).map((e) => e.className.toString().slice(0, 60)),
  jost: document.fonts.check('500 16px Jost') &&
        [...document.fonts].some((f) => f.family.includes('Jost') && f.status === 'loaded'),
  font: getComputedStyle(document.body).fontFamily,
}))JS";

constexpr const char* kSettled = R"JS((() => {
  const bar = document.querySelector('[data-testid=overlay-bar]');
  const box = bar && bar.getBoundingClientRect();
  return !!bar && getComputedStyle(bar).opacity === '1' && box.y === 0 && box.width === 400 &&
    [...document.querySelectorAll('[data-testid=middle-panel] > *, [role=alert]')]
      .every((e) => getComputedStyle(e).opacity === '1') &&
    document.getAnimations().every((a) => a.playState !== 'running' ||
                                          a.effect.getComputedTiming().iterations === Infinity);
})())JS";

void run_scenes(ViewDriver& page, CoreDouble& core, Outcome& out) {
  auto need = [&](const std::string& what, const std::string& condition) {
    if (!page.wait_for(condition)) out.failures.push_back("timed out: " + what);
  };
  auto text_shown = [](const std::string& text) {
    return "document.body.innerText.includes(" + json(text).dump() + ")";
  };
  auto snap = [&](const std::string& name) {
    // Every finite animation has ended (the bar's spring, the panel and toast fades) and a
    // frame has been drawn after that.
    // On a machine this loaded a frame can take seconds; a snapshot still moving is noted in
    // the checks (the layout checks below still apply to it).
    if (!page.wait_for(kSettled, 30s)) out.checks["unsettled"].push_back(name);
    std::this_thread::sleep_for(400ms);
    out.snaps[name] = page.snapshot(name);
    out.checks[name] = page.eval(kLayout);
  };

  // Idle: the tray's "show" reveals the bar, once the page listens for it.
  bool shown = false;
  for (int i = 0; i < 40 && !shown; i++) {
    page.emit("show-main-window");
    shown = page.wait_for(text_shown("Ready"), 500ms);
  }
  if (!shown) {
    out.failures.push_back("the page never showed its bar");
    return;
  }
  snap("bar-idle");

  // Recording, with the level moving at about a hundred updates a second.
  page.emit("hotkey-pressed");
  need("recording", text_shown("Recording..."));
  std::vector<std::string> meters;
  for (int i = 0; i < 130; i++) {
    page.emit("audio-level", 0.02 + 0.15 * std::abs(std::sin(i / 9.0)));
    std::this_thread::sleep_for(10ms);
  }
  auto meter = [&] {
    return page.eval(
        "[...document.querySelector('[data-testid=level-meter]').children]"
        ".map((b) => b.style.height).join()");
  };
  meters.push_back(meter().dump());
  snap("bar-recording");
  page.emit("audio-level", 0.19);
  std::this_thread::sleep_for(150ms);
  meters.push_back(meter().dump());
  out.checks["meterMoved"] = meters[0] != meters[1];

  // Processing: the transcription is held until the snapshot is taken.
  core.answer("process_audio", {.held = true});
  page.emit("hotkey-pressed");
  need("processing", text_shown("Processing"));
  snap("bar-processing");

  // Text: two lines of transcript.
  auto release = [&](Answer answer) {
    std::promise<void> done;
    // Answers go out on the main thread, where the bridge lives.
    struct Job {
      CoreDouble* core;
      Answer answer;
      std::promise<void>* done;
    };
    auto* job = new Job{&core, std::move(answer), &done};
    g_idle_add(
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          job->core->release("process_audio", job->answer);
          job->done->set_value();
          delete job;
          return G_SOURCE_REMOVE;
        },
        job);
    done.get_future().get();
  };
  release({.value = "Hello comma this is Quillwave speaking and the words keep coming until "
                    "they fill a second line of the bar period"});
  need("the text", text_shown("Hello, this is Quillwave"));
  snap("bar-text");

  // A rate limit, two seconds into its countdown. The hotkey is ignored until the last dictation
  // has been pasted and saved, which can take seconds on a loaded machine: wait for its paste.
  for (int i = 0; i < 400 && core.calls("inject_text") < 1; i++) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);
  core.answer("process_audio", {.error = "API Error: 429 Too Many Requests"});
  page.emit("hotkey-pressed");
  need("recording again", text_shown("Recording..."));
  page.emit("hotkey-pressed");
  need("the rate limit", text_shown("Rate limited"));
  std::this_thread::sleep_for(1500ms);
  snap("bar-error-countdown");

  // The paste fails: the toast over the bar.
  core.answer("process_audio", {.value = "Short and sweet period"});
  core.answer("inject_text", {.error = "Paste failed: no focused window"});
  page.emit("hotkey-pressed");
  need("recording for the toast", text_shown("Recording..."));
  page.emit("hotkey-pressed");
  need("the toast", text_shown("Paste Failed"));
  snap("bar-toast");
  out.checks["afterToast"] = page.eval("document.body.innerText");

  // The history panel over the bar, with the dictations just made.
  std::this_thread::sleep_for(3200ms);  // the toast goes
  page.emit("open-history");
  need("the history", "document.body.textContent.includes('Time Saved')");
  snap("history");
}

TEST(PageSnapshots, BarStatesAndHistoryInTheRealView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/test-env)";
  // Xvfb's screen reports no refresh rate and no vblank, so the web view would draw about once
  // a second; a desktop's display draws at its refresh rate, which WebKit's timer stands for.
  setenv("WEBKIT_FORCE_VBLANK_TIMER", "1", 0);
  const std::filesystem::path folder = QW_SNAPSHOT_DIR;
  std::filesystem::create_directories(folder);

  // A data folder of this run, holding settings from an earlier day.
  const std::string identifier = "com.quillwave.snapshots-" + std::to_string(getpid());
  const auto data = std::filesystem::temp_directory_path() / identifier;
  std::filesystem::create_directories(data);
  std::ofstream(data / "settings.json") << json{
      {"hasCompletedOnboarding", true},
      {"keepHistory", true},
      {"audioFeedbackEnabled", false}}.dump();

  CoreDouble core;
  Outcome outcome;
  std::unique_ptr<ViewDriver> page;
  std::thread driver;
  auto store = make_store_plugin(data);
  StorePlugin& settings = *store;
  Builder builder;
  builder.plugin(std::move(store))
      .setup([&](Application& app) -> Result<void> {
        (void)settings.open("settings.json");  // as the program's own set-up hook does
        core.window = app.window("main");
        WebKitWebView* view = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !view; w = w->next) view = find_web_view(GTK_WIDGET(w->data));
        g_list_free(windows);
        if (!view) return fail("no web view");
        page = std::make_unique<ViewDriver>(app, view, folder);
        driver = std::thread([&app, &page, &core, &outcome] {
          run_scenes(*page, core, outcome);
          app.post_to_main([&app] { app.exit(0); });
        });
        g_timeout_add_seconds(
            200,
            [](gpointer app) { return static_cast<Application*>(app)->exit(3), G_SOURCE_REMOVE; },
            &app);
        return {};
      })
      .invoke_handler([&core](CommandCall call, const AppHandlePtr&) { return core.handle(call); });

  Manifest manifest = build_manifest();
  manifest.identity.identifier = identifier;
  auto status = builder.run(std::move(manifest));
  if (page) page->ended = true;
  if (driver.joinable()) driver.join();
  std::filesystem::remove_all(data);

  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(*status, 0);
  EXPECT_TRUE(outcome.failures.empty()) << json(outcome.failures).dump();
  for (auto& [name, snap] : outcome.snaps) {
    SCOPED_TRACE(name);
    EXPECT_EQ(snap.value("width", 0), 400);
    EXPECT_EQ(snap.value("height", 0), 95);
    EXPECT_LT(snap.value("cornerAlpha", 255), 16) << "the rounded bar's corner is see-through";
    EXPECT_GT(snap.value("centreAlpha", 0), 200) << "the bar itself is nearly opaque";
    const json& layout = outcome.checks[name];
    if (!layout.is_object()) continue;
    EXPECT_EQ(layout["bar"], json({0, 0, 400, 95}));
    EXPECT_EQ(layout["overflowing"], json::array()) << layout;
    EXPECT_EQ(layout["jost"], true) << layout["font"];
  }
  EXPECT_EQ(outcome.checks["meterMoved"], true);
  std::cout << "snapshots in " << folder << "\n" << json(outcome.checks).dump(1) << "\n";
}

}  // namespace
}  // namespace quillwave
