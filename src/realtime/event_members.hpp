#pragma once
// The three top-level members of a server event that the session acts on, read without
// building the document: an event is read for every transcript fragment while the user speaks.
#include <optional>
#include <string>
#include <string_view>

namespace quillwave {

struct EventMembers {
  // Each is set when the member's value is a string; a later member of the same name wins.
  std::optional<std::string> type, delta, transcript;
  bool operator==(const EventMembers&) const = default;
};

// None when the message is not a JSON object, or nests deeper than kMaxJsonDepth.
std::optional<EventMembers> read_event_members(std::string_view message);

// The two ways of reading, apart for their tests. The quick scan takes a flat object with
// plain strings (no escapes) and simple values; anything else it leaves to the full parse,
// which reads any JSON.
std::optional<EventMembers> scan_flat_event(std::string_view message);
std::optional<EventMembers> parse_event(std::string_view message);

}  // namespace quillwave
