#pragma once
// The end of the process. Once the main loop has ended, what still runs beside it is ended in
// order, so that no library is torn down at exit under a thread that still uses it.
#include "audio/audio_state.hpp"
#include "realtime/realtime_state.hpp"

namespace quillwave {

// Handles to the state objects whose work outlives the main loop.
struct BackgroundWork {
  AppAudioState audio;
  MicTestState mic_test;
  RealtimeSessionState realtime;
};

// First the streams (their callbacks fill the sample buffer and emit events) and a live
// realtime session's audio; then the HTTP client, whose transfers fail, so that no task waits
// on one; then the async runtime and the blocking pool, whose workers are joined.
void end_background_work(BackgroundWork& work);

}  // namespace quillwave
