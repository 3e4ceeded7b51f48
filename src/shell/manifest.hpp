#pragma once
// The application manifest the shell is started with: fixed when the program is built.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/app_identity.hpp"
#include "shell/assets.hpp"

namespace quillwave {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded files
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool create = true;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool focus = true;  // takes the focus at creation
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool devtools = false;
};

struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct Manifest {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::string dev_url;        // only a development build loads the page from here
  std::string frontend_dist;  // the page build folder, relative to the manifest
  std::vector<std::string> icons;
  RgbaImage default_window_icon;
  std::span<const EmbeddedAsset> assets;
  // The shell injects no global script object and adds no content security policy.
  bool with_global_script_object = false;
  std::string content_security_policy;  // none when empty
};

}  // namespace quillwave
