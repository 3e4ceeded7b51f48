#include "speech/sse_lines.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "net/text_decoding.hpp"

namespace quillwave {

namespace {

std::string line_text(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return utf8_lossy(line);
}

}  // namespace

Result<std::vector<std::string>> SseLineSplitter::feed(std::string_view chunk) {
  auto too_long = [] {
    return fail(fmt::format("a line of the stream is longer than {} bytes", kMaxLineBytes));
  };
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = chunk.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    std::string_view piece = chunk.substr(start, end - start);
    if (pending_.size() + piece.size() > kMaxLineBytes) return too_long();
    if (pending_.empty()) {
      lines.push_back(line_text(piece));
    } else {
      pending_ += piece;
      lines.push_back(line_text(pending_));
      pending_.clear();
    }
  }
  std::string_view rest = chunk.substr(start);
  if (pending_.size() + rest.size() > kMaxLineBytes) return too_long();
  pending_ += rest;
  return lines;
}

std::optional<std::string> SseLineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string last = line_text(pending_);
  pending_.clear();
  return last;
}

SseLine read_sse_line(std::string_view line) {
  if (!line.starts_with("data: ")) return {SseLine::skip, {}};
  std::string_view data = line.substr(6);
  if (data == "[DONE]") return {SseLine::done, {}};
  auto chunk = nlohmann::json::parse(data, nullptr, false);
  if (chunk.is_discarded() || !chunk.is_object()) return {SseLine::skip, {}};
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty())
    return {SseLine::skip, {}};
  const auto& first = (*choices)[0];
  if (!first.is_object()) return {SseLine::skip, {}};
  auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return {SseLine::skip, {}};
  auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return {SseLine::skip, {}};
  return {SseLine::fragment, content->get<std::string>()};
}

}  // namespace quillwave
