#include "speech/sse_lines.hpp"

#include <nlohmann/json.hpp>

#include "speech/text_decoding.hpp"

namespace quillwave {

namespace {

std::string line_text(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return utf8_lossy(line);
}

}  // namespace

std::vector<std::string> SseLineSplitter::feed(std::string_view chunk) {
  pending_ += chunk;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(line_text(std::string_view(pending_).substr(start, end - start)));
  pending_.erase(0, start);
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
