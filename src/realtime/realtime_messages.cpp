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

namespace {

// Reads only the three top-level members the session acts on, without building the document:
// an event is parsed for every transcript fragment while the user speaks.
class EventMembers : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> type, delta, transcript;
  bool is_object = false;

  bool start_object(std::size_t) override {
    if (depth_++ == 0) is_object = true;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    member_ = nullptr;
    if (depth_ != 1) return true;
    if (name == "type") member_ = &type;
    if (name == "delta") member_ = &delta;
    if (name == "transcript") member_ = &transcript;
    return true;
  }
  bool string(string_t& value) override {
    if (at_member()) *member_ = std::move(value);
    return true;
  }
  // A later member of the same name wins, as it does in a parsed document.
  bool null() override { return other_value(); }
  bool boolean(bool) override { return other_value(); }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool at_member() const { return member_ && depth_ == 1; }
  bool other_value() {
    if (at_member()) member_->reset();
    return true;
  }
  bool leave() {
    --depth_;
    if (depth_ == 1 && member_) member_->reset();  // an object or array as the member's value
    member_ = nullptr;
    return true;
  }

  int depth_ = 0;
  std::optional<std::string>* member_ = nullptr;
};

}  // namespace

ServerEvent read_server_event(std::string_view message) {
  EventMembers members;
  if (!nlohmann::json::sax_parse(message, &members) || !members.is_object || !members.type)
    return {};  // not JSON, not an object, or no string `type`
  const std::string& type = *members.type;
  if (type == "error") return {ServerEvent::error, compact(nlohmann::json::parse(message))};
  if (type == "conversation.item.input_audio_transcription.delta")
    return {ServerEvent::delta, std::move(members.delta)};
  if (type == "conversation.item.input_audio_transcription.completed")
    return {ServerEvent::completed, std::move(members.transcript)};
  return {};
}

}  // namespace quillwave
