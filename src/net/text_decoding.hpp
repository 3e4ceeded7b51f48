#pragma once
// Turning received bytes into text without ever failing: what does not decode becomes U+FFFD.
#include <string>
#include <string_view>

namespace quillwave {

// Valid UTF-8 is kept; each maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes a body by the charset of its content type, UTF-8 when it names none; a charset
// this system cannot convert is read as UTF-8.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace quillwave
