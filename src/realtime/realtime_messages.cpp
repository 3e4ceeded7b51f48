#include "realtime/realtime_messages.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "base/json_depth.hpp"
#include "realtime/event_members.hpp"

namespace quillwave {

namespace {

std::string base64(std::string_view bytes) {
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

// nlohmann's default object keeps its keys sorted, and dump() without indent is compact.
std::string compact(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string session_update_message() {
  return compact({{"type", "session.update"},
                  {"session",
                   {{"input_audio_format", "pcm16"},
                    {"input_audio_transcription", {{"model", "gpt-4o-transcribe"}}}}}});
}

std::string audio_append_message(std::string_view pcm16) {
  return compact({{"type", "input_audio_buffer.append"}, {"audio", base64(pcm16)}});
}

std::string commit_message() {
  return compact({{"type", "input_audio_buffer.commit"}});
}

ServerEvent read_server_event(std::string_view message) {
  std::optional<EventMembers> members = read_event_members(message);
  if (!members || !members->type) return {};  // not JSON, not an object, or no string `type`
  const std::string& type = *members->type;
  // Read whole, it is within the depth limit: the members were.
  if (type == "error") return {ServerEvent::error, compact(parse_json_within_depth(message))};
  if (type == "conversation.item.input_audio_transcription.delta")
    return {ServerEvent::delta, std::move(members->delta)};
  if (type == "conversation.item.input_audio_transcription.completed")
    return {ServerEvent::completed, std::move(members->transcript)};
  return {};
}

}  // namespace quillwave
