#include "shell/gtk/page_view.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/log.hpp"
#include "shell/app_origin.hpp"
#include "shell/gtk/stale_tooltip.hpp"
#include "shell/page_script.hpp"

namespace quillwave::gtk {

namespace {

bool is_local_document(std::string_view uri) {
  return uri.starts_with("about:");
}

// Frames may show only the application's own files. The policy hook cannot tell a frame's
// navigation from the top frame's, and hands a foreign address to the system opener; with
// this, WebKit refuses a frame's foreign address before it asks the hook, so that only the
// top frame and the user's clicks reach the opener.
constexpr const char* kFramePolicy = "frame-src 'self'";

}  // namespace

PageView::PageView(std::span<const EmbeddedAsset> assets, const Folders& folders,
                   Callbacks callbacks, bool accelerated_compositing)
    : assets_(assets), callbacks_(std::move(callbacks)), token_(make_bridge_token()) {
  // Web data is kept between runs, in the application's own folders.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (folders.data / "webkit").c_str(), "base-cache-directory",
      (folders.cache / "webkit").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // A utility that idles all day with one small local page: keep the caches small.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &PageView::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // The page's module script and stylesheet are loaded with `crossorigin`.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content_ = webkit_user_content_manager_new();
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const char* allowed[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* guard = webkit_user_script_new(
      bridge_guard_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content_, guard);
  webkit_user_script_unref(guard);
  // The end-to-end tests read the page's console lines beside the core's standard error, and
  // what the page shows from a line per change of its text.
  const bool test_console = std::getenv("QUILLWAVE_TEST_PAGE_CONSOLE") != nullptr;
  if (test_console) {
    WebKitUserScript* mirror = webkit_user_script_new(
        page_text_mirror_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content_, mirror);
    webkit_user_script_unref(mirror);
  }
  g_signal_connect(content_, "script-message-received::ipc", G_CALLBACK(&PageView::on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler(content_, "ipc");

  // The released program carries no inspector, so developer extras stay off.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-page-cache", FALSE,
      "enable-write-console-messages-to-stdout", test_console ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, nullptr);
  if (!accelerated_compositing)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page plays its two cues when a recording starts or stops, which a hotkey does, not a
  // gesture in the page: the page may play without one.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_ref_sink(view_);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageView::on_load), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&PageView::on_process_ended), this);
  drop_tooltips_on_resize(GTK_WIDGET(view_));
}

PageView::~PageView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, "ipc");
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void PageView::load(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::run_script(const std::string& script, std::function<void()> ran) {
  if (!ran) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  // WebKit answers every evaluation, also when the page goes away or its process ends.
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        (*ran)();
      },
      new std::function<void()>(std::move(ran)));
}

void PageView::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(page->assets_, path ? path : "");
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file for %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = asset->bytes.size();
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kFramePolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void PageView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // Only the application's own page may call, and of it only the top frame: the guard script
  // there marks each message with the token.
  const char* page_uri = webkit_web_view_get_uri(page->view_);
  if (!page_uri || !is_app_uri(page_uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  std::string_view text(raw ? raw : "");
  std::optional<PageMessage> message;
  if (text.starts_with(page->token_))
    message = parse_page_message(text.substr(page->token_.size()));
  g_free(raw);
  if (message && page->callbacks_.on_call) page->callbacks_.on_call(std::move(*message));
}

gboolean PageView::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* page = static_cast<PageView*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = target ? target : "";
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && (is_app_uri(uri) || is_local_document(uri))) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!is_app_uri(uri) && page->callbacks_.on_foreign_navigation)
    page->callbacks_.on_foreign_navigation(uri);
  return TRUE;
}

void PageView::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  ++page->generation_;
  if (page->callbacks_.on_new_document) page->callbacks_.on_new_document();
}

void PageView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
  auto* page = static_cast<PageView*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  log_line(fmt::format("The page's web process {}; loading the page again", why));
  // Answers still on their way belong to the page that is gone.
  ++page->generation_;
  if (page->callbacks_.on_page_gone) page->callbacks_.on_page_gone();
}

}  // namespace quillwave::gtk
