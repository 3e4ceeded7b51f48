// The real shell under Xvfb: a test page served from a test table drives commands and events
// through WebKit's message handler and reports back with a test command.
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "manifest/manifest.hpp"
#include "platform/system_opener.hpp"
#include "shell/access_list.hpp"
#include "shell/args.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/shell_app.hpp"
#include "support/test_assets.hpp"

namespace quillwave {
namespace {

using nlohmann::json;

// Helpers for the scenarios, around the page's own bridge module as the page build compiles it.
constexpr const char* kScenarioHelpers = R"JS(
import { invoke, listen } from "./bridge.js";
// What the core delivered, counted where it arrives.
const deliveries = {};
const ipc = window.__QUILLWAVE_IPC__;
const deliver = ipc.event;
ipc.event = (message) => {
  deliveries[message.event] = (deliveries[message.event] || 0) + 1;
  deliver(message);
};
// Each event and answer as it arrives, with the script that carried it: what one script
// delivers runs before the page's next microtask.
const arrivals = [];
let script = 0, inScript = false;
function arrived(what) {
  if (!inScript) {
    inScript = true;
    script++;
    queueMicrotask(() => (inScript = false));
  }
  arrivals.push([what, script]);
}
const answer = ipc.reply;
ipc.event = ((counted) => (message) => {
  arrived(message.event + ":" + JSON.stringify(message.payload));
  counted(message);
})(ipc.event);
ipc.reply = (message) => {
  arrived("reply:" + message.id);
  answer(message);
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(test) {
  for (let i = 0; i < 200 && !test(); i++) await sleep(20);
}
const error = (promise) => promise.then((v) => ({ resolved: v }), (e) => e);
function report(result) { invoke("report", result); }
)JS";

std::string built_bridge() {
  std::ifstream in(QW_PAGE_BRIDGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Emits `count` events as a polish stream does, waiting for room before each one.
Awaitable<void> paced_flood(AppHandlePtr app, int count,
                            std::shared_ptr<std::atomic<int>> emitted) {
  for (int i = 0; i < count; ++i) {
    co_await app->room_for_event();
    (void)app->emit("flood", i);
    ++*emitted;
  }
}

// The scenarios' commands, answered as the application's dispatcher answers: greet at once,
// the others from another thread.
bool scenario_command(CommandCall& call, const AppHandlePtr& app) {
  if (call.name == "greet") {
    auto name = Args(call.args, call.name).text("name");
    if (name)
      call.responder->resolve("Hello, " + *name + "!");
    else
      call.responder->reject(name.error());
    return true;
  }
  if (call.name == "slow") {
    std::thread([responder = call.responder, ms = call.args.value("ms", 0),
                 value = call.args.value("value", json())] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder->resolve(value);
    }).detach();
    return true;
  }
  if (call.name == "flood_while_main_is_busy") {
    // The main loop is held from when the flood has begun until half a second later: what the
    // flood got out meanwhile is what it queued without the page having run any of it.
    auto emitted = std::make_shared<std::atomic<int>>(0);
    auto while_busy = std::make_shared<std::atomic<int>>(-1);
    app->post_to_main([emitted, while_busy] {
      for (int i = 0; i < 1000 && *emitted == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      *while_busy = emitted->load();
    });
    static auto* workers = new boost::asio::thread_pool(2);
    boost::asio::co_spawn(*workers, paced_flood(app, call.args.value("count", 0), emitted),
                          [app, responder = call.responder, while_busy](std::exception_ptr) {
                            app->post_to_main([responder, while_busy] {  // after the hold
                              responder->resolve(json{{"emittedWhileBusy", while_busy->load()}});
                            });
                          });
    return true;
  }
  if (call.name == "burst_while_main_is_busy") {
    // The main loop is held while a worker emits, answers this call, and emits again.
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto emitted = std::make_shared<std::atomic<bool>>(false);
    app->post_to_main([held, emitted] {
      *held = true;
      for (int i = 0; i < 1000 && !*emitted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::thread([app, held, emitted, responder = call.responder,
                 before = call.args.value("before", 0), after = call.args.value("after", 0)] {
      while (!*held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < before; ++i) (void)app->emit("burst", i);
      responder->resolve("answered");
      for (int i = before; i < before + after; ++i) (void)app->emit("burst", i);
      *emitted = true;
    }).detach();
    return true;
  }
  if (call.name == "emit_from_worker") {
    std::thread([responder = call.responder, app, args = call.args] {
      auto sent = app->emit(args["event"].get<std::string>(), args.value("payload", json()));
      if (sent)
        responder->resolve(nullptr);
      else
        responder->reject(sent.error());
    }).detach();
    return true;
  }
  return false;
}

struct PageRun {
  int status = -1;
  json report;
  bool foreign_call_ran = false;
  std::vector<std::string> handed_off;
  int page_loads = 0;
};

class RecordingOpener : public SystemOpener {
 public:
  explicit RecordingOpener(PageRun& run) : run_(run) {}
  Result<void> open_url(const std::string& url, const std::optional<std::string>&) override {
    run_.handed_off.push_back(url);
    return {};
  }
  Result<void> open_folder(const std::filesystem::path&) override { return {}; }

 private:
  PageRun& run_;
};

// What the resolved access list is expected to grant the window "main" of the shell's plugins.
bool expected_grants(std::string_view command, std::string_view window) {
  static const std::set<std::string_view, std::less<>> granted = {
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:window|set_size",
      "plugin:window|inner_size",
      "plugin:window|is_visible",
      "plugin:window|show",
      "plugin:window|hide",
      "plugin:window|is_resizable",
      "plugin:window|set_resizable",
      "plugin:window|center",
      "plugin:window|is_decorated",
      "plugin:window|title",
      "plugin:window|get_all_windows",
      "plugin:window|outer_position",
      "plugin:window|inner_position",
      "plugin:window|scale_factor",
      "plugin:window|monitor_from_point",
      "plugin:nowhere|x",
  };
  return window == "main" && granted.contains(command);
}

Application* running_app = nullptr;

// The colour on the screen at a point, as the display shows it (after compositing).
json screen_pixel(int x, int y) {
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixel) return nullptr;
  const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
  json colour = {rgb[0], rgb[1], rgb[2]};
  g_object_unref(pixel);
  return colour;
}

// The size of the program's window as the X server has it (GDK asks the server for it).
json x_window_size() {
  json size;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w && size.is_null(); w = w->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w->data));
    if (!window || gtk_window_get_window_type(GTK_WINDOW(w->data)) != GTK_WINDOW_TOPLEVEL) continue;
    int width = 0, height = 0;
    gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);
    size = {{"width", width}, {"height", height}};
  }
  g_list_free(all);
  return size;
}

void run_command(const std::string& command) {
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Events at the level meter's rate, while the run lasts.
struct Flood {
  guint source = 0;
  void start() {
    source = g_timeout_add(
        10,
        +[](gpointer) -> gboolean {
          (void)running_app->emit("level", 0.5);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  ~Flood() {
    if (source) g_source_remove(source);
  }
};

PageRun run_page(const std::string& scenario, AccessCheck allows = expected_grants,
                 guint limit_seconds = 30) {
  PageRun run;
  Flood flood;
  testing::TestAssets assets({
      {"/index.html", "text/html",
       "<!doctype html><html><head><script type=\"module\" crossorigin "
       "src=\"/assets/page.js\"></script></head><body></body></html>"},
      {"/assets/bridge.js", "text/javascript", built_bridge()},
      {"/assets/page.js", "text/javascript",
       std::string(kScenarioHelpers) + "(async () => {\n" + scenario +
           "\n})().catch((e) => report({ scenarioFailed: String(e) }));"},
  });

  // Tests run in parallel: each run keeps its web data in a folder of its own.
  static int runs = 0;
  Manifest manifest;
  manifest.identity = {
      "Quillwave", "0.1.0",
      "com.quillwave.test-" + std::to_string(getpid()) + "-" + std::to_string(++runs)};
  manifest.windows = {main_window()};
  manifest.assets = assets.table();

  guint time_limit = 0;  // the timer that ends a run that never reports
  Builder builder;
  builder.access_check(std::move(allows))
      .system_opener(std::make_shared<RecordingOpener>(run))
      .on_page_load([&run](Application&) { ++run.page_loads; })
      .setup([limit_seconds, &time_limit](Application& app) -> Result<void> {
        running_app = &app;
        time_limit = g_timeout_add_seconds(
            limit_seconds, [](gpointer) { return running_app->exit(3), G_SOURCE_REMOVE; }, nullptr);
        return {};
      })
      .invoke_handler([&run, &flood](CommandCall call, const AppHandlePtr& app) {
        if (call.name == "report") {
          run.report = call.args;
          call.responder->resolve(nullptr);
          running_app->exit(0);
          return true;
        }
        if (call.name == "mark") {
          run.foreign_call_ran = true;
          call.responder->resolve(nullptr);
          return true;
        }
        if (call.name == "grab") {
          call.responder->resolve(screen_pixel(call.args["x"], call.args["y"]));
          return true;
        }
        if (call.name == "click") {  // the real pointer, as a user clicks
          run_command(fmt::format("xdotool mousemove {} {} click 1", call.args["x"].get<int>(),
                                  call.args["y"].get<int>()));
          call.responder->resolve(nullptr);
          return true;
        }
        if (call.name == "x_window_size") {
          call.responder->resolve(x_window_size());
          return true;
        }
        if (call.name == "flood") {
          flood.start();
          call.responder->resolve(nullptr);
          return true;
        }
        if (call.name == "was_marked") {
          call.responder->resolve(run.foreign_call_ran);
          return true;
        }
        return scenario_command(call, app);
      });
  auto status = builder.run(std::move(manifest));
  // The limit is this run's: a later run in this process must not meet it.
  if (time_limit) g_source_remove(time_limit);
  run.status = status ? *status : -2;
  return run;
}

[[noreturn]] void run_failing_setup() {
  Manifest manifest;
  manifest.identity = {"Quillwave", "0.1.0", "com.quillwave.test"};
  Builder builder;
  builder.setup([](Application&) -> Result<void> { return fail("hotkey refused"); });
  auto status = builder.run(std::move(manifest));
  std::exit(status ? *status : 101);
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/test-env)";
  }
};

TEST_F(Bridge, TaskAnswersArriveOutOfOrderEachOnce) {
  PageRun run = run_page(R"JS(
    const order = [];
    const first = invoke("slow", { ms: 400, value: "first" }).then((v) => order.push(v));
    const second = invoke("slow", { ms: 20, value: { n: 2 } }).then((v) => order.push(v));
    const greeting = await invoke("greet", { name: "Ada" });
    await Promise.all([first, second]);
    report({ order, greeting });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["order"], json::parse(R"([{"n":2},"first"])"));
  EXPECT_NE(run.report["greeting"].get<std::string>().find("Ada"), std::string::npos);
}

TEST_F(Bridge, ErrorTextsOfUnknownRefusedAndBadCalls) {
  PageRun run = run_page(R"JS(
    report({
      unknown: await error(invoke("nope")),
      wrongCase: await error(invoke("Greet", { name: "x" })),
      missingArg: await error(invoke("greet", {})),
      refused: await error(invoke("plugin:window|set_position", { value: { x: 1, y: 1 } })),
      unknownPlugin: await error(invoke("plugin:nowhere|x")),
      loneSurrogate: await error(invoke("greet", { name: "a\ud800" })),
    });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["unknown"], "Command nope not found");
  EXPECT_EQ(run.report["wrongCase"], "Command Greet not found");
  EXPECT_EQ(run.report["missingArg"],
            "invalid args `name` for command `greet`: command greet missing required key name");
  EXPECT_EQ(run.report["refused"], "Command plugin:window|set_position not allowed by ACL");
  EXPECT_EQ(run.report["unknownPlugin"], "plugin:nowhere|x is not implemented by this program");
  const std::string surrogate = run.report["loneSurrogate"];
  EXPECT_TRUE(surrogate.starts_with("invalid message for command `greet`: ")) << surrogate;
  EXPECT_NE(surrogate.find("surrogate U+D800..U+DBFF"), std::string::npos) << surrogate;
}

TEST_F(Bridge, BuiltInAccessListDecidesByDefault) {
  PageRun run = run_page(R"JS(
    report({ refused: await error(invoke("plugin:window|set_position", {})),
             greet: await invoke("greet", { name: "x" }) });
  )JS",
                         acl_allows);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["refused"], "Command plugin:window|set_position not allowed by ACL");
  EXPECT_TRUE(run.report["greet"].is_string());
}

TEST_F(Bridge, WindowCommandsOnTheRealWindow) {
  PageRun run = run_page(R"JS(
    const r = {};
    r.title = await invoke("plugin:window|title");
    r.windows = await invoke("plugin:window|get_all_windows");
    r.decorated = await invoke("plugin:window|is_decorated");
    r.resizable = await invoke("plugin:window|is_resizable");
    r.startSize = await invoke("plugin:window|inner_size");
    r.startVisible = await invoke("plugin:window|is_visible");
    r.setSize = await invoke("plugin:window|set_size", { value: { Logical: { width: 300, height: 80 } } });
    r.size = await invoke("plugin:window|inner_size");
    await invoke("plugin:window|show");
    r.shown = await invoke("plugin:window|is_visible");
    await invoke("plugin:window|center");
    await sleep(200);
    r.centred = await invoke("plugin:window|outer_position");
    await invoke("plugin:window|hide");
    r.hidden = await invoke("plugin:window|is_visible");
    await invoke("plugin:window|set_resizable", { value: true });
    r.nowResizable = await invoke("plugin:window|is_resizable");
    r.badSize = await error(invoke("plugin:window|set_size", { value: "big" }));
    r.hugeSize = await error(invoke("plugin:window|set_size", { value: { width: 1e9, height: 80 } }));
    r.farPoint = await error(invoke("plugin:window|monitor_from_point", { x: 1e300, y: 0 }));
    r.sizeAfter = await invoke("plugin:window|inner_size");
    r.badFlag = await error(invoke("plugin:window|set_resizable", { value: "yes" }));
    report(r);
  )JS");
  ASSERT_EQ(run.status, 0);
  const json& r = run.report;
  EXPECT_EQ(r["title"], "Quillwave");
  EXPECT_EQ(r["windows"], json::array({"main"}));
  EXPECT_EQ(r["decorated"], false);
  EXPECT_EQ(r["resizable"], false);
  EXPECT_EQ(r["startSize"], json({{"width", 400}, {"height", 95}}));
  EXPECT_EQ(r["startVisible"], false);
  EXPECT_EQ(r["setSize"], nullptr);
  EXPECT_EQ(r["size"], json({{"width", 300}, {"height", 80}}));
  EXPECT_EQ(r["shown"], true);
  EXPECT_EQ(r["centred"], json({{"x", (1280 - 300) / 2}, {"y", (800 - 80) / 2}}));
  EXPECT_EQ(r["hidden"], false);
  EXPECT_EQ(r["nowResizable"], true);
  EXPECT_NE(r["badSize"].get<std::string>().find("invalid args `value` for command `set_size`"),
            std::string::npos);
  EXPECT_NE(r["badFlag"].get<std::string>().find("invalid args `value`"), std::string::npos);
  // Sizes and points an X server cannot take are refused, and the window keeps its size.
  EXPECT_EQ(r["hugeSize"], "window size must be from 1 x 1 to 32767 x 32767");
  EXPECT_EQ(r["farPoint"], "monitor_from_point: the point lies outside any screen");
  EXPECT_EQ(r["sizeAfter"], r["size"]);
}

// A window the user may not resize takes each size it is given, smaller ones too: the window
// modes go from the settings' size back to the bar's.
TEST_F(Bridge, FixedSizeWindowShrinksAsWellAsGrows) {
  PageRun run = run_page(R"JS(
    const sizes = [];
    const take = async (width, height) => {
      await invoke("plugin:window|set_size", { value: { Logical: { width, height } } });
      await sleep(400);
      sizes.push(await invoke("x_window_size"));
    };
    await invoke("plugin:window|set_resizable", { value: false });
    await invoke("plugin:window|show");
    await take(700, 550);
    await take(400, 95);
    await take(550, 600);
    await invoke("plugin:window|hide");
    await take(400, 95);
    await invoke("plugin:window|show");
    await sleep(400);
    sizes.push(await invoke("x_window_size"));
    report({ sizes });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["sizes"], json::parse(R"([
    {"width": 700, "height": 550}, {"width": 400, "height": 95}, {"width": 550, "height": 600},
    {"width": 550, "height": 600}, {"width": 400, "height": 95}])"))
      << "a hidden window takes its new size when shown";
}

TEST_F(Bridge, EventsReachEveryListenerOncePerEmit) {
  PageRun run = run_page(R"JS(
    const got = { a: [], b: [], other: [] };
    const unlistenA = await listen("ping", (e) => got.a.push(e.payload));
    const unlistenB = await listen("ping", (e) => got.b.push(e.payload));
    await listen("other", (e) => got.other.push(e.payload));
    await invoke("emit_from_worker", { event: "ping", payload: { n: 1 } });
    await invoke("emit_from_worker", { event: "ping" });
    await invoke("plugin:event|emit", { event: "ping", payload: "page" });
    await invoke("plugin:event|emit_to", { target: "main", event: "ping", payload: 2 });
    await invoke("plugin:event|emit_to", { target: "elsewhere", event: "ping", payload: 3 });
    await until(() => got.a.length >= 4 && got.b.length >= 4);
    await sleep(200);
    const deliveredBefore = deliveries.ping;
    unlistenA();
    unlistenB();
    await invoke("emit_from_worker", { event: "ping", payload: "late" });
    await sleep(300);
    report({ got, deliveredBefore, deliveredAfter: deliveries.ping,
             badName: await error(invoke("emit_from_worker", { event: "no spaces" })) });
  )JS");
  ASSERT_EQ(run.status, 0);
  const json expected = json::parse(R"([{"n":1},null,"page",2])");
  EXPECT_EQ(run.report["got"]["a"], expected);
  EXPECT_EQ(run.report["got"]["b"], expected);
  EXPECT_EQ(run.report["got"]["other"], json::array());
  EXPECT_EQ(run.report["deliveredBefore"], 4);
  EXPECT_EQ(run.report["deliveredAfter"], 4);
  EXPECT_EQ(run.report["badName"],
            "only alphanumeric, '-', '/', ':', '_' permitted for event names");
}

// What waits for the main loop reaches the page as one script, in the order it was made, none
// left out: an answer travels with the events made before it instead of queuing behind them.
TEST_F(Bridge, EventsAndAnswersQueuedMeanwhileArriveInOneScriptInOrder) {
  PageRun run = run_page(R"JS(
    let got = 0;
    await listen("burst", () => got++);
    await sleep(100);
    const from = arrivals.length;
    const value = await invoke("burst_while_main_is_busy", { before: 300, after: 100 });
    await until(() => got >= 400);
    const seen = arrivals.slice(from);
    report({ value, got, order: seen.map(([what]) => what),
             scripts: new Set(seen.map(([, script]) => script)).size });
  )JS");
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.report.contains("scenarioFailed")) << run.report;
  EXPECT_EQ(run.report["value"], "answered");
  EXPECT_EQ(run.report["got"], 400);
  // The call's own id: the page's listen call was the first.
  json order = json::array();
  for (int i = 0; i < 300; ++i) order.push_back("burst:" + std::to_string(i));
  order.push_back("reply:2");
  for (int i = 300; i < 400; ++i) order.push_back("burst:" + std::to_string(i));
  EXPECT_EQ(run.report["order"], order);
  EXPECT_EQ(run.report["scripts"], 1);
}

// A producer that awaits room, as the polish stream does, queues no more events than the
// shell's limit while the page runs none of them, and loses none.
TEST_F(Bridge, AFloodOfEventsWaitsForThePage) {
  PageRun run = run_page(R"JS(
    let got = 0;
    await listen("flood", () => got++);
    const answer = await invoke("flood_while_main_is_busy", { count: 5000 });
    for (let i = 0; i < 1000 && got < 5000; i++) await sleep(20);
    report({ answer, got, greeted: await invoke("greet", { name: "x" }) });
  )JS");
  ASSERT_EQ(run.status, 0);
  int while_busy = run.report["answer"]["emittedWhileBusy"].get<int>();
  EXPECT_GT(while_busy, 0);
  EXPECT_LE(while_busy, static_cast<int>(gtk::kEventsInFlight));
  EXPECT_EQ(run.report["got"], 5000);
  EXPECT_EQ(run.report["greeted"], "Hello, x!");
}

// The page's garbage is collected all the time while the level meter runs; the bridge must not
// go deaf with it: a dictation can last minutes.
TEST_F(Bridge, CallsAreAnsweredThroughAMinuteOfEventsAndCollections) {
  PageRun run = run_page(R"JS(
    let levels = 0;
    await listen("level", () => levels++);
    await invoke("flood");
    const unanswered = [];
    for (let second = 0; second < 60; second++) {
      const asked = performance.now();
      let garbage = [];  // enough to bring on a collection
      for (let i = 0; i < 200000; i++) garbage.push({ i });
      garbage = null;
      const answer = invoke("greet", { name: String(second) }).then(() => true);
      if (!(await Promise.race([answer, sleep(2000).then(() => false)]))) unanswered.push(second);
      await sleep(Math.max(0, 1000 - (performance.now() - asked)));
    }
    report({ unanswered, levels });
  )JS",
                         expected_grants, 100);
  ASSERT_EQ(run.status, 0) << "the page's last calls were never answered";
  EXPECT_EQ(run.report["unanswered"], json::array());
  EXPECT_GT(run.report["levels"].get<int>(), 3000);
}

TEST_F(Bridge, OtherOriginsCannotCall) {
  PageRun run = run_page(R"JS(
    const frameSaid = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data)));
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = `<script>
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
      if (h) h.postMessage(JSON.stringify({ id: 1, cmd: "mark", args: {} }));
      parent.postMessage(h ? "posted" : "no handler", "*");
    <\/script>`;
    document.body.appendChild(frame);
    const said = await frameSaid;
    await sleep(500);
    report({ said, marked: await invoke("was_marked") });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["said"], "posted");
  EXPECT_EQ(run.report["marked"], false);
  EXPECT_FALSE(run.foreign_call_ran);
}

// Only the top frame's navigations and the user's clicks go to the system: a frame pointed at a
// web address, by its source or by a script, opens nothing.
TEST_F(Bridge, NavigationAwayIsCancelledAndHandedToTheSystem) {
  PageRun run = run_page(R"JS(
    const framed = document.createElement("iframe");
    framed.src = "https://example.invalid/frame-source";
    document.body.appendChild(framed);
    const blank = document.createElement("iframe");
    document.body.appendChild(blank);
    await sleep(300);
    blank.contentWindow.location.href = "https://example.invalid/frame-script";
    await sleep(300);
    location.href = "https://example.invalid/away";
    await sleep(300);
    location.href = "file:///etc/hostname";
    await sleep(300);
    // A link that the user clicks, as the onboarding's link to the key console.
    const link = document.createElement("a");
    link.href = "https://example.invalid/clicked";
    link.target = "_blank";
    link.style.cssText = "position:fixed;left:0;top:0;width:100px;height:40px;display:block";
    document.body.appendChild(link);
    link.click();  // a script's click is no user's
    await invoke("plugin:window|show");
    await sleep(500);
    const at = await invoke("plugin:window|inner_position");
    await invoke("click", { x: at.x + 20, y: at.y + 20 });
    await sleep(500);
    report({ location: location.href });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["location"], "quillwave://localhost/index.html");
  EXPECT_EQ(run.handed_off, (std::vector<std::string>{"https://example.invalid/away",
                                                      "https://example.invalid/clicked"}));
}

// Needs a display of its own with a compositing manager: e2e/composited_test.sh.
TEST(Composited, WindowIsSeeThroughWherePageDrawsNothing) {
  if (!std::getenv("QW_COMPOSITED")) GTEST_SKIP() << "run through e2e/composited_test.sh";
  PageRun run = run_page(R"JS(
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;left:0;top:0;width:40px;height:40px;background:rgb(0,0,255)";
    document.body.appendChild(box);
    await invoke("plugin:window|show");
    await invoke("plugin:window|center");
    await sleep(1500);
    const at = await invoke("plugin:window|inner_position");
    report({
      at,
      box: await invoke("grab", { x: at.x + 10, y: at.y + 10 }),
      empty: await invoke("grab", { x: at.x + 300, y: at.y + 60 }),
      desktop: await invoke("grab", { x: 5, y: 5 }),
    });
  )JS");
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.report.contains("scenarioFailed")) << run.report;
  EXPECT_EQ(run.report["at"], json({{"x", 440}, {"y", 352}}));
  EXPECT_EQ(run.report["box"], json({0, 0, 255}));
  EXPECT_EQ(run.report["empty"], run.report["desktop"]);
  EXPECT_NE(run.report["empty"], json({0, 0, 0}));
}

// A new document starts with no listeners, and answers meant for the old one are dropped rather
// than resolving the new document's calls of the same id.
TEST_F(Bridge, ReloadForgetsListenersAndOldAnswers) {
  PageRun run = run_page(R"JS(
    if (!sessionStorage.getItem("reloaded")) {
      sessionStorage.setItem("reloaded", "1");
      invoke("slow", { ms: 300, value: "old" });  // id 1, as the new document's first call
      await listen("ping", () => {});
      location.reload();
      return;
    }
    const value = await invoke("slow", { ms: 800, value: "new" });
    await invoke("emit_from_worker", { event: "ping" });
    await sleep(300);
    report({ value, deliveries: deliveries.ping || 0 });
  )JS");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.report["value"], "new");
  EXPECT_EQ(run.report["deliveries"], 0);
  EXPECT_EQ(run.page_loads, 2) << "the page-load hook runs for each document";
}

// Runs in one process one after another: each one's time limit ends with it.
TEST_F(Bridge, ARunOutlastsTheTimeLimitOfAnEarlierOne) {
#ifdef __SANITIZE_ADDRESS__
  // The second run sees JavaScriptCore, built without RTTI, tear the first one's VM down;
  // UndefinedBehaviorSanitizer's vptr check takes its shared pointers for broken objects.
  GTEST_SKIP() << "two web views in one process are beyond the sanitizer build";
#endif
  ASSERT_EQ(run_page("report({});", expected_grants, 8).status, 0);
  PageRun later = run_page(R"JS(
    await sleep(9000);
    report({ lasted: true });
  )JS");
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.report["lasted"], true);
}

TEST_F(Bridge, FailedSetupHookEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_failing_setup(), ::testing::ExitedWithCode(1),
              "Failed to setup app: error encountered during setup hook: hotkey refused");
}

}  // namespace
}  // namespace quillwave
