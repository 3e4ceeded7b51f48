#pragma once
// The application's own origin: the pages of its URI scheme.
#include <string>
#include <string_view>

namespace quillwave {

inline constexpr std::string_view kAppScheme = "quillwave";
inline constexpr std::string_view kAppOrigin = "quillwave://localhost";

// The address of a page file, e.g. "index.html" -> "quillwave://localhost/index.html".
inline std::string app_url(std::string_view page) {
  std::string url(kAppOrigin);
  if (!page.starts_with("/")) url += "/";
  return url += page;
}

inline bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace quillwave
