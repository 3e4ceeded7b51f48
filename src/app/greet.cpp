#include "app/greet.hpp"

#include <fmt/format.h>

namespace quillwave {

std::string greet(std::string_view name) {
  return fmt::format("Hello, {}! You've been greeted from the native core!", name);
}

}  // namespace quillwave
