#include "app/quit.hpp"

#include <optional>
#include <utility>

#include "audio/mic_test.hpp"
#include "audio/recorder.hpp"
#include "base/blocking_pool.hpp"
#include "net/http_client.hpp"
#include "shell/async_runtime.hpp"

namespace quillwave {

void end_background_work(BackgroundWork& work) {
  close_keyring(work.keyring);
  (void)stop_recording(work.audio);
  (void)stop_mic_test(work.mic_test);
  // Dropped outside the lock: its sender's end stops forwarding the recording's audio.
  std::optional<RealtimeSession> session;
  if (auto held = work.realtime.session->lock()) session = std::exchange(**held, std::nullopt);
  session.reset();

  close_http_client();

  stop_async_runtime();
  stop_blocking_pool();
}

}  // namespace quillwave
