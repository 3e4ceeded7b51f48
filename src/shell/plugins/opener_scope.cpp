#include "shell/plugins/opener_scope.hpp"

#include <array>

namespace quillwave {

namespace {

constexpr std::array<std::string_view, 4> kAllowedUrls = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};

// A glob of literal characters and "*" (any run of characters, "/" included).
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t star = std::string_view::npos, resume = 0, p = 0, t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool url_in_opener_scope(std::string_view url) {
  for (std::string_view pattern : kAllowedUrls)
    if (glob_matches(pattern, url)) return true;
  return false;
}

std::string opener_refusal_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

}  // namespace quillwave
