#pragma once
// Who the application is: what the manifest names and the plugins report.
#include <string>

namespace quillwave {

struct AppIdentity {
  std::string product_name;  // "Quillwave"
  std::string version;       // "0.1.0"
  std::string identifier;    // "com.quillwave.app"
};

}  // namespace quillwave
