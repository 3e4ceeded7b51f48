#pragma once
// The JSON messages of a realtime transcription session. Outgoing messages are written
// compactly with object keys in sorted order; incoming events are read by their `type`.
#include <optional>
#include <string>
#include <string_view>

namespace quillwave {

// The first message of every session: 16-bit PCM input, transcribed by gpt-4o-transcribe.
std::string session_update_message();

// One piece of the recording: 16-bit little-endian mono PCM at 24 kHz, sent as base64.
std::string audio_append_message(std::string_view pcm16);

// Ends the audio: the service transcribes what it was sent.
std::string commit_message();

struct ServerEvent {
  enum Kind { ignored, error, delta, completed };
  Kind kind = ignored;
  // delta: the fragment; completed: the transcript when it is a string; error: the whole
  // event written again compactly with sorted keys.
  std::optional<std::string> text;
};

// Anything that is not a JSON object with a string `type` naming one of the three events,
// exactly, is ignored; so is an event nested deeper than kMaxJsonDepth.
ServerEvent read_server_event(std::string_view message);

}  // namespace quillwave
