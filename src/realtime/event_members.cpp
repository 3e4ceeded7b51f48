#include "realtime/event_members.hpp"

#include <nlohmann/json.hpp>

#include "base/json_depth.hpp"

namespace quillwave {

namespace {

// Picks the members out of the parser's stream of tokens. An event nested deeper than the
// page's messages may be is malformed: it could not be written out again without overflowing
// the stack.
class MemberPicker : public nlohmann::json_sax<nlohmann::json> {
 public:
  EventMembers members;
  bool is_object = false;

  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object = true;
    return ++depth_ <= kMaxJsonDepth;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    member_ = nullptr;
    if (depth_ != 1) return true;
    if (name == "type") member_ = &members.type;
    if (name == "delta") member_ = &members.delta;
    if (name == "transcript") member_ = &members.transcript;
    return true;
  }
  bool string(string_t& value) override {
    if (at_member()) *member_ = std::move(value);
    return true;
  }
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

// A single pass over the usual event: one object of strings, numbers, booleans and nulls. It
// gives up (and leaves the message to the parser) on anything it does not read as the parser
// would: escapes, nesting, exponents, long numbers, and text that is not valid JSON or UTF-8.
class FlatScanner {
 public:
  explicit FlatScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<EventMembers> object() {
    EventMembers members;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (!take('}')) {
      do {
        skip_space();
        std::optional<std::string_view> name = string();
        skip_space();
        if (!name || !take(':')) return std::nullopt;
        skip_space();
        std::optional<std::string>* member = *name == "type"         ? &members.type
                                             : *name == "delta"      ? &members.delta
                                             : *name == "transcript" ? &members.transcript
                                                                     : nullptr;
        if (at_ != end_ && *at_ == '"') {
          std::optional<std::string_view> value = string();
          if (!value) return std::nullopt;
          if (member) member->emplace(*value);
        } else {
          if (!literal() && !number()) return std::nullopt;
          if (member) member->reset();
        }
        skip_space();
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    skip_space();
    if (at_ != end_) return std::nullopt;
    return members;
  }

 private:
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  unsigned char byte(std::size_t ahead) const { return static_cast<unsigned char>(at_[ahead]); }

  // A string with no escapes and no control characters, in valid UTF-8: its contents.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const char* start = at_;
    while (at_ != end_) {
      unsigned char lead = byte(0);
      if (lead >= 0x20 && lead < 0x80 && lead != '"' && lead != '\\') {
        ++at_;  // the common case, taken on its own
        continue;
      }
      if (lead == '"') return std::string_view(start, static_cast<std::size_t>(at_++ - start));
      if (lead == '\\' || lead < 0x20) return std::nullopt;
      std::size_t length = utf8_length();
      if (length == 0) return std::nullopt;
      at_ += length;
    }
    return std::nullopt;
  }

  // The length of the UTF-8 sequence here, or 0 when it is not a well-formed one.
  std::size_t utf8_length() const {
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    auto in = [&](std::size_t ahead, unsigned lowest, unsigned highest) {
      return ahead < left() && byte(ahead) >= lowest && byte(ahead) <= highest;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
      return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
      return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  bool literal() {
    for (std::string_view word : {"true", "false", "null"})
      if (std::string_view(at_, left()).starts_with(word)) {
        at_ += word.size();
        return true;
      }
    return false;
  }

  // An integer or a decimal fraction short enough to be finite as a double; no exponent.
  bool number() {
    const char* start = at_;
    auto digits = [&] {
      const char* first = at_;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
      return at_ - first;
    };
    take('-');
    if (take('0')) {
      if (at_ != end_ && *at_ >= '0' && *at_ <= '9') return false;
    } else if (digits() == 0) {
      return false;
    }
    if (take('.') && digits() == 0) return false;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) return false;
    return at_ - start <= 64;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<EventMembers> scan_flat_event(std::string_view message) {
  return FlatScanner(message).object();
}

std::optional<EventMembers> parse_event(std::string_view message) {
  MemberPicker picker;
  if (!nlohmann::json::sax_parse(message, &picker) || !picker.is_object) return std::nullopt;
  return std::move(picker.members);
}

std::optional<EventMembers> read_event_members(std::string_view message) {
  if (auto members = scan_flat_event(message)) return members;
  return parse_event(message);
}

}  // namespace quillwave
