#include "realtime/event_members.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

// Whatever the quick scan reads, it reads as the parser does; it reads the usual events itself.
TEST(EventMembers, TheQuickScanAgreesWithTheParser) {
  const std::string delta = R"("type":"conversation.item.input_audio_transcription.delta")";
  const std::string usual[] = {
      "{" + delta + R"(,"delta":" word7","item_id":"item_001","content_index":0,"event_id":"e"})",
      "{" + delta + ",\"delta\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\x7F\"}",
      " \t\r\n{ " + delta + " , \"delta\" : \"x\" } \n",
      R"({"type":"a","type":"b","delta":"x","delta":null,"transcript":true,"transcript":"t"})",
      R"({"n":-0,"m":12.50,"k":false,"z":1234567890123456789012345})",
      "{}",
  };
  for (const std::string& message : usual) {
    auto scanned = scan_flat_event(message);
    ASSERT_TRUE(scanned) << message;
    EXPECT_EQ(scanned, parse_event(message)) << message;
  }
  EXPECT_EQ(scan_flat_event(usual[3])->type, "b");
  EXPECT_EQ(scan_flat_event(usual[3])->delta, std::nullopt);
  EXPECT_EQ(scan_flat_event(usual[3])->transcript, "t");

  // Escapes, nesting, odd numbers and text that is not JSON or not UTF-8.
  const std::string unusual[] = {
      R"({"type":"a\"b"})",
      R"({"type":"\u0061"})",
      R"({"delta":{"type":"x"},"type":"y"})",
      R"({"type":"x","delta":[1,"y"]})",
      R"({"type":"x","n":1e400})",
      R"({"type":"x","n":1E2})",
      R"({"type":"x","n":01})",
      R"({"type":"x","n":1.})",
      R"({"type":"x","n":-})",
      R"({"type":"x","n":+1})",
      R"({"type":"x","n":)" + std::string(400, '9') + "}",
      R"({"type":"x",})",
      R"({"type":"x"} x)",
      R"({"type":"x")",
      R"({"type" "x"})",
      R"({type:"x"})",
      R"({"type":"x","b":tru})",
      "{\"type\":\"a\tb\"}",
      std::string("{\"type\":\"a\0b\"}", 12),
      "{\"type\":\"\xC0\xAF\"}",          // overlong
      "{\"type\":\"\xED\xA0\x80\"}",      // a surrogate
      "{\"type\":\"\xF4\x90\x80\x80\"}",  // beyond U+10FFFF
      "{\"type\":\"\xE6\x97\"}",          // cut short
      "{\"type\":\"\xFF\"}",
      "\xEF\xBB\xBF{\"type\":\"x\"}",
      R"(["type","x"])",
      R"("type")",
      "",
  };
  for (const std::string& message : unusual) {
    auto scanned = scan_flat_event(message);
    if (scanned) {
      EXPECT_EQ(scanned, parse_event(message)) << message;
    }
  }
  EXPECT_EQ(read_event_members(R"({"type":"a\"b"})")->type, "a\"b");
  EXPECT_EQ(read_event_members(R"({"delta":{"type":"x"},"type":"y"})")->type, "y");
  EXPECT_FALSE(read_event_members("{\"type\":\"\xED\xA0\x80\"}"));
}

}  // namespace
}  // namespace quillwave
