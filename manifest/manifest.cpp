#include "manifest/manifest.hpp"

namespace quillwave {

AppIdentity app_identity() {
  return {.product_name = "Quillwave", .version = "0.1.0", .identifier = "com.quillwave.app"};
}

// The overlay bar: hidden until the page or the tray shows it, frameless and see-through.
WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Quillwave";
  window.width = 400;
  window.height = 95;
  window.resizable = false;
  window.transparent = true;
  window.visible = false;
  window.decorations = false;
  window.devtools = true;
  return window;
}

Manifest build_manifest() {
  Manifest manifest;
  manifest.identity = app_identity();
  manifest.windows = {main_window()};
  manifest.dev_url = "http://localhost:1580/";
  manifest.frontend_dist = "../dist";
  manifest.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  manifest.default_window_icon = {default_window_icon_rgba(), 32, 32};
  manifest.assets = page_assets();
  return manifest;
}

}  // namespace quillwave
