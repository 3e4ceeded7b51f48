#include "realtime/realtime_messages.hpp"

#include <gtest/gtest.h>

#include "base/json_depth.hpp"

namespace quillwave {
namespace {

TEST(RealtimeMessages, OutgoingMessagesAreCompactWithSortedKeys) {
  EXPECT_EQ(session_update_message(),
            R"({"session":{"input_audio_format":"pcm16","input_audio_transcription":)"
            R"({"model":"gpt-4o-transcribe"}},"type":"session.update"})");
  EXPECT_EQ(commit_message(), R"({"type":"input_audio_buffer.commit"})");
  EXPECT_EQ(audio_append_message(std::string("\x01\x02\x03\xFF", 4)),
            R"({"audio":"AQID/w==","type":"input_audio_buffer.append"})");
  EXPECT_EQ(audio_append_message(""), R"({"audio":"","type":"input_audio_buffer.append"})");
}

TEST(RealtimeMessages, ServerEventsAreKnownOnlyByTheirExactType) {
  using Kind = ServerEvent::Kind;
  const std::string delta = "conversation.item.input_audio_transcription.delta";
  const std::string completed = "conversation.item.input_audio_transcription.completed";
  struct Case {
    std::string message;
    Kind kind;
    std::optional<std::string> text;
  };
  // The whole event counts: the error's value and the event's own object.
  const std::string at_limit =
      std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  const std::string far_too_deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {R"({"type":")" + delta + R"(","delta":"Hel"})", Kind::delta, "Hel"},
      {R"({"delta":"lo","item_id":"x","type":")" + delta + R"("})", Kind::delta, "lo"},
      {R"({"type":")" + delta + R"(","delta":7})", Kind::delta, std::nullopt},
      {R"({"type":")" + delta + R"("})", Kind::delta, std::nullopt},
      {R"({"type":")" + completed + R"(","transcript":"Hello."})", Kind::completed, "Hello."},
      {R"({"type":")" + completed + R"(","transcript":""})", Kind::completed, ""},
      {R"({"type":")" + completed + R"(","transcript":null})", Kind::completed, std::nullopt},
      {R"({"type":")" + completed + R"("})", Kind::completed, std::nullopt},
      {R"({ "type" : "error", "error" : { "message" : "bad", "code" : 1 } })", Kind::error,
       R"({"error":{"code":1,"message":"bad"},"type":"error"})"},
      {R"({"type":"error","error":)" + at_limit + "}", Kind::error,
       R"({"error":)" + at_limit + R"(,"type":"error"})"},
      {R"({"type":"error","error":[)" + at_limit + "]}", Kind::ignored, std::nullopt},
      {R"({"type":"error","error":)" + far_too_deep + "}", Kind::ignored, std::nullopt},
      {R"({"type":")" + delta + R"(","delta":"x","deep":)" + far_too_deep + "}", Kind::ignored,
       std::nullopt},
      {R"({"type":"Error"})", Kind::ignored, std::nullopt},
      {R"({"type":"error "})", Kind::ignored, std::nullopt},
      {R"({"type":")" + delta + R"( ","delta":"x"})", Kind::ignored, std::nullopt},
      {R"({"type":"CONVERSATION.item.input_audio_transcription.completed"})", Kind::ignored,
       std::nullopt},
      {R"({"type":"session.created"})", Kind::ignored, std::nullopt},
      {R"({"type":5})", Kind::ignored, std::nullopt},
      {R"({"delta":"x"})", Kind::ignored, std::nullopt},
      {R"(["error"])", Kind::ignored, std::nullopt},
      {"42", Kind::ignored, std::nullopt},
      {R"("error")", Kind::ignored, std::nullopt},
      {"not json", Kind::ignored, std::nullopt},
      {R"({"type":"error")", Kind::ignored, std::nullopt},
      {"", Kind::ignored, std::nullopt},
  };
  for (const auto& [message, kind, text] : cases) {
    ServerEvent event = read_server_event(message);
    EXPECT_EQ(event.kind, kind) << message.substr(0, 80);
    EXPECT_EQ(event.text, text) << message.substr(0, 80);
  }
}

}  // namespace
}  // namespace quillwave
