// The floor of the page's figures: what any program with a web view pays. A GTK window of the
// bar's size, realized but not shown, whose WebKitGTK view loads an empty page from a custom
// scheme. Prints "ready" once the page has loaded, then idles until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr char kEmptyPage[] = "<!doctype html><html><body></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kEmptyPage, sizeof kEmptyPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kEmptyPage - 1, "text/html");
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 95);
  gtk_widget_realize(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_main();
  return 0;
}
