// The floor of the page's figures: what any program with a web view pays. A GTK window of the
// bar's size, realized but not shown, whose WebKitGTK view loads an empty page from a custom
// scheme. Prints "ready" once the page has loaded, then idles until it is ended.
// With --meter the window is shown and the page is a row of 24 bars whose heights change 100
// times a second: what showing a level meter at the rate the program's level arrives costs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kEmptyPage[] = "<!doctype html><html><body></body></html>";
constexpr char kMeterPage[] = R"(<!doctype html><html><body style="margin:0;background:#030303">
<div id="row" style="display:flex;align-items:center;justify-content:center;gap:4px;height:95px">
</div><script>
const row = document.getElementById("row"), bars = [];
for (let i = 0; i < 24; i++) {
  const bar = row.appendChild(document.createElement("div"));
  bar.style.cssText = "width:6px;height:10%;border-radius:3px;background:#a855f7";
  bars.push(bar);
}
setInterval(() => {
  for (const bar of bars) bar.style.height = `${10 + Math.random() * 90}%`;
}, 10);
</script></body></html>)";

void serve(WebKitURISchemeRequest* request, gpointer page) {
  const char* text = static_cast<const char*>(page);
  auto size = static_cast<gssize>(std::strlen(text));
  GInputStream* stream = g_memory_input_stream_new_from_data(text, size, nullptr);
  webkit_uri_scheme_request_finish(request, stream, size, "text/html");
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  std::fprintf(stderr, "cannot load %s: %s\n", uri, error->message);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(nullptr, nullptr);
  const bool meter = argc > 1 && std::strcmp(argv[1], "--meter") == 0;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      context, "bare", serve, const_cast<char*>(meter ? kMeterPage : kEmptyPage), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 95);
  if (meter)
    gtk_widget_show_all(window);
  else
    gtk_widget_realize(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_main();
  return 0;
}
