#pragma once
// Hands an address to the desktop's default handler for its scheme (the browser for web
// addresses, the mail program for "mailto:").
#include <memory>
#include <string_view>

#include "shell/result.hpp"

namespace quillwave::platform {

class DefaultUriHandler {
 public:
  virtual ~DefaultUriHandler() = default;
  virtual Result<void> open(std::string_view uri) = 0;
};

std::shared_ptr<DefaultUriHandler> make_default_uri_handler();

}  // namespace quillwave::platform
