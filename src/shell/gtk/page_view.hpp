#pragma once
// The page's web view: serves the application's URI scheme from the embedded files, receives the
// page's calls through the "ipc" message handler, and keeps the page on the application's origin.
// Main thread only, like every GTK object; the callbacks are called on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "shell/assets.hpp"
#include "shell/bridge_router.hpp"

namespace quillwave::gtk {

class PageView {
 public:
  struct Callbacks {
    // A call posted by the top frame of an application page; calls of any other frame or origin
    // are dropped before this.
    std::function<void(PageMessage message)> on_call;
    // A new document replaced the page.
    std::function<void()> on_new_document;
    // A navigation away from the application's origin was cancelled.
    std::function<void(const std::string& uri)> on_foreign_navigation;
    // The web process ended (killed, out of memory, an engine fault): the page is gone, and
    // nothing of it answers or listens any more.
    std::function<void()> on_page_gone;
  };
  struct Folders {
    std::filesystem::path data;
    std::filesystem::path cache;
  };

  // Without `accelerated_compositing` the view paints its layers in software, never with GL;
  // with it, WebKit decides as it would.
  PageView(std::span<const EmbeddedAsset> assets, const Folders& folders, Callbacks callbacks,
           bool accelerated_compositing);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load(const std::string& uri);
  // `ran`, when given, is called once the page has run the script (or failed to).
  void run_script(const std::string& script, std::function<void()> ran = {});
  // Counts the documents the page has had; an answer for an older one is dropped.
  std::uint64_t generation() const { return generation_; }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer self);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer self);

  std::span<const EmbeddedAsset> assets_;
  Callbacks callbacks_;
  std::string token_;
  WebKitWebContext* context_;
  WebKitUserContentManager* content_;
  WebKitWebView* view_;
  std::uint64_t generation_ = 0;
};

}  // namespace quillwave::gtk
