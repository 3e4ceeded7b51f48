#pragma once
// An icon in the desktop's status area with a menu of plain text items. Main thread only; the
// handlers are called on the main thread. The icon goes away with the object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quillwave {

struct TrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};

// What the user did on the icon itself: activate is the primary (left) click.
enum class TrayIconEvent { activate, secondary_activate, context_menu, scroll };

struct TraySpec {
  std::string id;  // names the application to the status area
  TrayImage icon;
  std::vector<TrayMenuItem> menu;  // in this order, enabled, no separators
  std::function<void(TrayIconEvent)> on_icon;
  std::function<void(std::string_view item_id)> on_menu_item;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // The bus name and object path the icon is reachable at.
  virtual std::string address() const = 0;
};

// The platform's backend: a StatusNotifierItem on the session bus, its menu over dbusmenu,
// registered with the status area's watcher now or whenever one appears.
Result<std::unique_ptr<Tray>> make_tray(TraySpec spec);

}  // namespace quillwave
