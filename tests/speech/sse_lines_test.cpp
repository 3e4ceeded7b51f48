#include "speech/sse_lines.hpp"

#include <gtest/gtest.h>

#include "speech/text_decoding.hpp"

namespace quillwave {
namespace {

using Lines = std::vector<std::string>;

std::string data_line(const std::string& content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}";
}

TEST(SseLineSplitter, KeepsPartialLinesAndSplitCharactersForTheNextChunk) {
  SseLineSplitter splitter;
  EXPECT_EQ(splitter.feed("data: one\ndata: t"), Lines{"data: one"});
  EXPECT_EQ(splitter.feed("wo"), Lines{});
  EXPECT_EQ(splitter.feed("\n\ndata: \xC3"), (Lines{"data: two", ""}));
  EXPECT_EQ(splitter.feed("\xA9t\xE2\x82"), Lines{});
  EXPECT_EQ(splitter.feed("\xAC\n"), Lines{"data: \xC3\xA9t\xE2\x82\xAC"});
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(SseLineSplitter, DropsCrBeforeLfAndReplacesInvalidBytes) {
  SseLineSplitter splitter;
  EXPECT_EQ(splitter.feed("a\r\nb\r"), Lines{"a"});
  EXPECT_EQ(splitter.feed("\nc\rd\n\xFF\n"), (Lines{"b", "c\rd", "\xEF\xBF\xBD"}));
  EXPECT_EQ(splitter.feed("tail"), Lines{});
  EXPECT_EQ(splitter.finish(), "tail");
  EXPECT_EQ(splitter.finish(), std::nullopt);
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
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset=utf-8"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body("caf\xC3\xA9", "text/plain; charset=no-such-charset"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace quillwave
