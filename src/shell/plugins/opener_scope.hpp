#pragma once
// The opener's URL scope: the addresses open_url may hand to the system.
#include <optional>
#include <string>
#include <string_view>

namespace quillwave {

// True when url matches one of "mailto:*", "tel:*", "http://*", "https://*". Patterns are
// case-sensitive globs in which "*" stands for any rest of the address.
bool url_in_opener_scope(std::string_view url);

// "Not allowed to open url {url}{ with {program}}"
std::string opener_refusal_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace quillwave
