#pragma once
// process_audio: the finished recording turned into text, by the realtime session when one is
// live, else by uploading it to the provider's transcription endpoint.
#include <optional>
#include <string>

#include "audio/audio_state.hpp"
#include "base/awaitable.hpp"
#include "base/result.hpp"
#include "realtime/realtime_state.hpp"
#include "speech/provider_config.hpp"

namespace quillwave {

// The page's choices for one transcription.
struct TranscriptionRequest {
  std::string api_key;
  std::optional<std::string> language;
  std::optional<std::string> provider;
  std::optional<std::string> stt_model;
  std::optional<std::string> stt_mode;  // "realtime" finishes the live session
};

// `realtime` is where the live session is parked, or why there is none; it is looked at only
// in realtime mode, after the recording was found not empty.
Awaitable<Result<std::string>> process_audio(AppAudioState audio,
                                             Result<RealtimeSessionState> realtime,
                                             TranscriptionRequest request,
                                             ProviderLookup providers);

}  // namespace quillwave
