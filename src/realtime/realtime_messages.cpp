#include "realtime/realtime_messages.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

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

std::optional<std::string> string_member(const nlohmann::json& event, const char* key) {
  auto member = event.find(key);
  if (member == event.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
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
  nlohmann::json event = nlohmann::json::parse(message, nullptr, false);
  if (!event.is_object()) return {};  // also what a parse failure gives
  std::optional<std::string> type = string_member(event, "type");
  if (!type) return {};
  if (*type == "error") return {ServerEvent::error, compact(event)};
  if (*type == "conversation.item.input_audio_transcription.delta")
    return {ServerEvent::delta, string_member(event, "delta")};
  if (*type == "conversation.item.input_audio_transcription.completed")
    return {ServerEvent::completed, string_member(event, "transcript")};
  return {};
}

}  // namespace quillwave
