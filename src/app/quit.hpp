#pragma once
// The end of the process. Once the main loop has ended, what still runs beside it is ended in
// order, so that no library is torn down at exit under a thread that still uses it.
#include "app/keyring_access.hpp"
#include "audio/audio_state.hpp"
#include "realtime/realtime_state.hpp"

namespace quillwave {

// Handles to the state objects whose work outlives the main loop.
struct BackgroundWork {
  AppAudioState audio;
  MicTestState mic_test;
  RealtimeSessionState realtime;
  KeyringState keyring = make_keyring_state();
};

// First the key calls not yet begun, which then never touch the store; the streams (their
// callbacks fill the sample buffer and emit events) and a live realtime session's audio; then
// the HTTP client, whose transfers fail, so that no task waits on one; then the async runtime,
// whose workers are joined, and the blocking pool, whose workers are joined unless a call of
// theirs waits on a service that does not answer (a hung keyring, or its prompt before the
// user): the program ends whatever the keyring does.
void end_background_work(BackgroundWork& work);

}  // namespace quillwave
