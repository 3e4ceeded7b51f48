#include "net/text_decoding.hpp"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <optional>

namespace quillwave {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of bytes, or of its longest invalid
// prefix (at least 1) as a negative number.
int sequence_length(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
    unsigned char next = at(i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return -i;
  }
  return length;
}

std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    std::string_view parameter = content_type.substr(++at);
    parameter = parameter.substr(0, parameter.find(';'));
    auto first = parameter.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    parameter.remove_prefix(first);
    if (parameter.size() < 8 || strncasecmp(parameter.data(), "charset=", 8) != 0) continue;
    std::string_view value = parameter.substr(8);
    value = value.substr(0, value.find_last_not_of(" \t") + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // An empty name would make iconv take the locale's charset.
    if (value.empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

// Converts with iconv; bytes that do not decode become U+FFFD. Empty when iconv knows no such
// charset.
std::optional<std::string> convert(std::string_view bytes, const std::string& charset) {
  iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t done = iconv(converter, &in, &in_left, &out_at, &out_left);
    out.append(buffer, out_at);
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += kReplacement;  // an invalid or truncated sequence: skip one byte
      ++in;
      --in_left;
    }
  }
  iconv_close(converter);
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    int length = sequence_length(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      text += kReplacement;
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return text;
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  auto charset = charset_of(content_type);
  if (charset && strcasecmp(charset->c_str(), "utf-8") != 0 &&
      strcasecmp(charset->c_str(), "utf8") != 0)
    if (auto converted = convert(bytes, *charset)) return *converted;
  return utf8_lossy(bytes);
}

}  // namespace quillwave
