#pragma once
// The realtime transcription session: opened for a recording that has just started, parked in
// RealtimeSessionState, and finished by that recording's transcription.
#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_state.hpp"
#include "base/awaitable.hpp"
#include "base/event_sink.hpp"
#include "base/result.hpp"
#include "net/websocket_client.hpp"
#include "realtime/realtime_state.hpp"

namespace quillwave {

// What a session needs of the application.
struct RealtimeContext {
  Executor runtime;  // each session runs on a strand of it
  std::shared_ptr<EventSink> events;
  std::string url;  // the service's WebSocket endpoint
  // Name lookup, connection, TLS and upgrade together; past it the start fails.
  std::chrono::milliseconds set_up_limit = net::kWebSocketSetUpLimit;
};

// Connects, sends `session.update` and starts the writer and the reader.
Awaitable<Result<RealtimeSession>> open_realtime_session(RealtimeContext context,
                                                         std::string api_key,
                                                         std::uint64_t recording_id);

// Opens a session for the recording running now and stores it, replacing (and closing) any
// session held; the recording's audio is forwarded to it from then on. When that recording has
// ended by the time the session is ready, the new session is closed instead.
Awaitable<Result<void>> start_realtime_session(RealtimeContext context, AppAudioState audio,
                                               RealtimeSessionState realtime, std::string api_key);

inline constexpr std::chrono::milliseconds kTranscriptWait = std::chrono::seconds(30);

// Sends the rest of the audio and the commit, and waits for the final transcript, at most
// `wait` from the commit on.
Awaitable<Result<std::string>> finish_realtime_session(
    RealtimeSession session, std::chrono::milliseconds wait = kTranscriptWait);

}  // namespace quillwave
