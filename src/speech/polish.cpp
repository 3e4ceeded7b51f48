#include "speech/polish.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "speech/polish_prompt.hpp"
#include "speech/sse_lines.hpp"

namespace quillwave {

namespace {

std::string chat_request(const PolishPrompt& prompt, const std::string& model) {
  using nlohmann::json;
  json request = {
      {"messages", json::array({{{"content", prompt.system}, {"role", "system"}},
                                {{"content", prompt.user}, {"role", "user"}}})},
      {"model", model},
      {"stream", true},
      {"temperature", 0.3},
  };
  return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The longest polished text taken: a corrected transcript is a few kilobytes, and the page
// holds the whole text while the fragments arrive.
constexpr std::size_t kMaxPolishedBytes = 1 << 20;

// Appends and emits each fragment as soon as its line is complete. One event per fragment,
// but never far ahead of the page: while many are still on their way, it waits for room.
class FragmentSink {
 public:
  explicit FragmentSink(EventSink& events) : events_(events) {}

  // Handles one chunk's complete lines; "[DONE]" drops the rest of them.
  Awaitable<Result<void>> lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      SseLine read = read_sse_line(line);
      if (read.kind == SseLine::done) break;
      if (read.kind != SseLine::fragment) continue;
      co_await events_.room_for_event();
      if (auto sent = fragment(read.content); !sent) co_return sent;
    }
    co_return Result<void>{};
  }

  std::string take_text() { return std::move(text_); }

 private:
  Result<void> fragment(const std::string& content) {
    if (text_.size() + content.size() > kMaxPolishedBytes)
      return fail(fmt::format("Stream error: the polished text is longer than {} bytes",
                              kMaxPolishedBytes));
    text_ += content;
    if (auto emitted = events_.emit("polish-event", content); !emitted)
      return fail(fmt::format("Failed to emit event: {}", emitted.error()));
    return {};
  }

  EventSink& events_;
  std::string text_;
};

}  // namespace

Awaitable<Result<std::string>> polish_text(std::shared_ptr<EventSink> events, PolishRequest request,
                                           ProviderLookup providers) {
  PolishPrompt prompt =
      build_polish_prompt(request.text, request.language, request.preset, request.intensity);
  ProviderConfig config = providers(request.provider, request.api_key, std::nullopt);
  if (auto broken = config.client->build_error()) co_return fail(*broken);

  auto response = config.client->post(HttpRequest{
      .url = fmt::format("{}/chat/completions", config.base_url),
      .headers = {{"Authorization", bearer(config.api_key)}, {"Content-Type", "application/json"}},
      .body = chat_request(prompt, config.chat_model),
  });
  auto head = co_await response->head();
  if (!head) co_return fail(fmt::format("Request failed: {}", head.error().description));
  if (!head->is_success()) {
    // Made before it is awaited (the rule in base/awaitable.hpp).
    auto reading = body_text_or_empty(*response, *head);
    std::string shown = co_await std::move(reading);
    co_return fail(fmt::format("API Error: {}", shown));
  }

  SseLineSplitter splitter;
  FragmentSink sink(*events);
  for (;;) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) co_return fail(fmt::format("Stream error: {}", chunk.error().description));
    if (!*chunk) break;
    auto lines = splitter.feed(**chunk);
    if (!lines) co_return fail(fmt::format("Stream error: {}", lines.error()));
    if (auto handled = co_await sink.lines(*lines); !handled) co_return fail(handled.error());
  }
  if (auto last = splitter.finish()) {
    std::vector<std::string> rest{std::move(*last)};
    if (auto handled = co_await sink.lines(rest); !handled) co_return fail(handled.error());
  }
  co_return sink.take_text();
}

}  // namespace quillwave
