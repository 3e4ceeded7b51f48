#include "speech/sse_lines.hpp"

#include <gtest/gtest.h>

#include "net/text_decoding.hpp"

namespace quillwave {
namespace {

using Lines = std::vector<std::string>;

std::string data_line(const std::string& content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}";
}

// The lines of a chunk, or the error.
Lines feed(SseLineSplitter& splitter, std::string_view chunk) {
  auto lines = splitter.feed(chunk);
  return lines ? *lines : Lines{"error: " + lines.error()};
}

TEST(SseLineSplitter, KeepsPartialLinesAndSplitCharactersForTheNextChunk) {
  SseLineSplitter splitter;
  EXPECT_EQ(feed(splitter, "data: one\ndata: t"), Lines{"data: one"});
  EXPECT_EQ(feed(splitter, "wo"), Lines{});
  EXPECT_EQ(feed(splitter, "\n\ndata: \xC3"), (Lines{"data: two", ""}));
  EXPECT_EQ(feed(splitter, "\xA9t\xE2\x82"), Lines{});
  EXPECT_EQ(feed(splitter, "\xAC\n"), Lines{"data: \xC3\xA9t\xE2\x82\xAC"});
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(SseLineSplitter, DropsCrBeforeLfAndReplacesInvalidBytes) {
  SseLineSplitter splitter;
  EXPECT_EQ(feed(splitter, "a\r\nb\r"), Lines{"a"});
  EXPECT_EQ(feed(splitter, "\nc\rd\n\xFF\n"), (Lines{"b", "c\rd", "\xEF\xBF\xBD"}));
  EXPECT_EQ(feed(splitter, "tail"), Lines{});
  EXPECT_EQ(splitter.finish(), "tail");
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(SseLineSplitter, ALineMayGrowToTheBoundAndNoFurther) {
  constexpr std::size_t bound = SseLineSplitter::kMaxLineBytes;
  const std::string too_long =
      "error: a line of the stream is longer than " + std::to_string(bound) + " bytes";
  SseLineSplitter pieces;
  const std::string piece(bound / 4, 'x');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(feed(pieces, piece), Lines{});
  EXPECT_EQ(feed(pieces, "\nnext"), Lines{std::string(bound, 'x')});
  EXPECT_EQ(feed(pieces, std::string(bound, 'y')), Lines{too_long});

  SseLineSplitter whole;
  EXPECT_EQ(feed(whole, std::string(bound + 1, 'z') + "\n"), Lines{too_long});
}

TEST(SseLine, OnlyDataLinesWithTextContentAreFragments) {
  const std::pair<std::string, SseLine> cases[] = {
      {data_line("Hel"), {SseLine::fragment, "Hel"}},
      {data_line(""), {SseLine::fragment, ""}},
      {data_line("\\u00e9\\n"), {SseLine::fragment, "\xC3\xA9\n"}},
      {"data: [DONE]", {SseLine::done, {}}},
      {"data: [DONE] ", {SseLine::skip, {}}},
      {"data:[DONE]", {SseLine::skip, {}}},
      {"data:" + data_line("x").substr(6), {SseLine::skip, {}}},
      {"event: message", {SseLine::skip, {}}},
      {": keep-alive", {SseLine::skip, {}}},
      {"", {SseLine::skip, {}}},
      {"data:", {SseLine::skip, {}}},
      {"data: not json", {SseLine::skip, {}}},
      {"data: {\"choices\":[]}", {SseLine::skip, {}}},
      {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}", {SseLine::skip, {}}},
      {"data: {\"choices\":[{\"delta\":{\"content\":null}}]}", {SseLine::skip, {}}},
      {"data: {\"choices\":[{\"delta\":{\"content\":5}}]}", {SseLine::skip, {}}},
      {"data: {\"choices\":{\"delta\":{\"content\":\"x\"}}}", {SseLine::skip, {}}},
      {"data: [1,2]", {SseLine::skip, {}}},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}],"
       "\"id\":\"x\"}",
       {SseLine::fragment, "a"}},
  };
  for (const auto& [line, expected] : cases) {
    SseLine read = read_sse_line(line);
    EXPECT_EQ(read.kind, expected.kind) << line;
    EXPECT_EQ(read.content, expected.content) << line;
  }
}

TEST(TextDecoding, Utf8LossyReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x99", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x99"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                     // a truncated sequence is one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F", "\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_lossy(bytes), text);
}

TEST(TextDecoding, BodiesFollowTheirCharset) {
  EXPECT_EQ(decode_body("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xE9", "text/plain;charset=\"latin1\""), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xE9", "application/json"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(decode_body("caf\xE9", ""), "caf\xEF\xBF\xBD");
  // An empty charset is absent (UTF-8), not the locale's charset (ASCII in a test).
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset="), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset=\"\"; format=x"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset=utf-8"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset=no-such-charset"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace quillwave
