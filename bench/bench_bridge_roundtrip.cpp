// Round trip page -> core -> page of `greet` through the whole bridge (guard, routing, dispatcher,
// answer), against the webview's bare script-message round trip measured in the same run: a
// handler that at once evaluates a reply, with no routing.
//
// The page calls in a loop, each call after the previous answer, so the time between two
// arrivals at the core is one full round trip. Phases alternate to even out a noisy machine.
#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/dispatcher.hpp"
#include "manifest/manifest.hpp"
#include "shell/builder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 400;
constexpr int kWarmup = 50;
constexpr int kPhases = 3;

const char* kPageBridge = R"JS(
const pending = new Map();
let next = 1;
window.__QUILLWAVE_IPC__ = {
  reply(r) { const p = pending.get(r.id); pending.delete(r.id); if (p) r.ok ? p.resolve(r.value) : p.reject(r.error); },
  event() {},
};
// The shell's page posts through the poster its start-up script defines; the bare one directly.
const post = window.__QUILLWAVE_POST__ || ((m) => window.webkit.messageHandlers[HANDLER].postMessage(m));
function invoke(cmd, args) {
  const id = next++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    post(JSON.stringify({ id, cmd, args }));
  });
}
(async () => {
  for (let i = 0; i < CALLS; i++) await invoke("greet", { name: "bench" });
  invoke("done", {});
})();
)JS";

std::string bridge_script(const char* handler) {
  return fmt::format("const HANDLER = \"{}\", CALLS = {};\n", handler, kCalls + kWarmup) +
         kPageBridge;
}

// Intervals between successive arrivals, warm-up dropped.
void keep_intervals(const std::vector<Clock::time_point>& arrivals, std::vector<double>& into) {
  for (std::size_t i = kWarmup + 1; i < arrivals.size(); ++i)
    into.push_back(
        std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
}

// --- bare: a web view whose handler answers at once ---
struct Bare {
  WebKitWebView* view = nullptr;
  std::vector<Clock::time_point> arrivals;
};

void on_bare_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  bare->arrivals.push_back(Clock::now());
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message(text);
  g_free(text);
  if (message.find("\"done\"") != std::string::npos) {
    gtk_main_quit();
    return;
  }
  auto id_start = message.find("\"id\":") + 5;
  std::string id = message.substr(id_start, message.find(',', id_start) - id_start);
  std::string reply = "window.__QUILLWAVE_IPC__.reply({\"id\":" + id +
                      ",\"ok\":true,\"value\":\"Hello, bench! You've been greeted from the native "
                      "core!\"})";
  webkit_web_view_evaluate_javascript(bare->view, reply.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void run_bare(std::vector<double>& intervals) {
  Bare bare;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_bare_message), &bare);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bare.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  gtk_widget_realize(window);
  std::string html = "<!doctype html><script>" + bridge_script("bare") + "</script>";
  webkit_web_view_load_html(bare.view, html.c_str(), "http://bench.local/");
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  bare.arrivals.pop_back();  // "done"
  keep_intervals(bare.arrivals, intervals);
}

// --- the shell: the same page through the whole bridge ---
void run_shell(std::vector<double>& intervals) {
  std::string script = bridge_script("ipc");
  std::string index =
      "<!doctype html><script type=\"module\" crossorigin src=\"/page.js\"></script>";
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::string* file : {&index, &script}) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(file->size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, file->size(),
                          reinterpret_cast<const std::uint8_t*>(file->data()), &size, out.data());
    out.resize(size);
    streams.push_back(std::move(out));
  }
  const quillwave::EmbeddedAsset assets[] = {{"/index.html", "text/html", streams[0]},
                                             {"/page.js", "text/javascript", streams[1]}};
  quillwave::Manifest manifest;
  manifest.identity = {"Quillwave", "0.1.0", "com.quillwave.bench"};
  manifest.windows = {quillwave::main_window()};
  manifest.assets = assets;

  std::vector<Clock::time_point> arrivals;
  quillwave::Application* app = nullptr;
  quillwave::Builder builder;
  builder.setup([&](quillwave::Application& running) -> quillwave::Result<void> {
    app = &running;
    return {};
  });
  builder.invoke_handler([&](quillwave::CommandCall call, const quillwave::AppHandlePtr& handle) {
    if (call.name == "done") {
      call.responder->resolve(nullptr);
      app->exit(0);
      return true;
    }
    arrivals.push_back(Clock::now());
    return quillwave::dispatch_command(std::move(call), handle);
  });
  auto status = builder.run(std::move(manifest));
  if (!status || *status != 0) std::fprintf(stderr, "shell phase failed\n");
  keep_intervals(arrivals, intervals);
}

struct Figures {
  double median;
  double p99;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {0, 0};
  return {samples[samples.size() / 2],
          samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_bridge_roundtrip needs a display\n");
    return 1;
  }
  std::vector<double> bare, shell;
  for (int phase = 0; phase < kPhases; ++phase) {
    run_bare(bare);
    run_shell(shell);
  }
  Figures b = figures(bare), s = figures(shell);
  std::printf("bare webview round trip:  median %.1f us, p99 %.1f us (%zu calls)\n", b.median,
              b.p99, bare.size());
  std::printf("bridge greet round trip:  median %.1f us, p99 %.1f us (%zu calls)\n", s.median,
              s.p99, shell.size());
  std::printf("p99 ratio %.3f\n", b.p99 > 0 ? s.p99 / b.p99 : 0);
  std::printf("RATIO bridge_roundtrip_vs_bare %.3f\n", b.median > 0 ? s.median / b.median : 0);
  return 0;
}
