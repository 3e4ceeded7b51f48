#pragma once
// The live realtime session, stored by its start and taken by the transcription that ends it.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/mutexed.hpp"
#include "realtime/session_handles.hpp"

namespace quillwave {

struct RealtimeSession {
  RealtimeReader reader;
  RealtimeSender sender;
  // The recording the session was started for: only its transcription may finish it.
  std::uint64_t recording_id = 0;
};

struct RealtimeSessionState {
  std::shared_ptr<Mutexed<std::optional<RealtimeSession>>> session =
      std::make_shared<Mutexed<std::optional<RealtimeSession>>>();
};

// Closes the session held, if any, at once: nothing will finish it. The lock is let go first.
inline void close_held_session(const RealtimeSessionState& state) {
  std::optional<RealtimeSession> session;
  if (auto held = state.session->lock()) session = std::exchange(**held, std::nullopt);
}

}  // namespace quillwave
