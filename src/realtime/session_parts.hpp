#pragma once
// What the session's handles and tasks share. Every member is used on the session's strand
// only, apart from the atomic flag.
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/event_sink.hpp"
#include "net/websocket_client.hpp"
#include "realtime/pcm24k_encoder.hpp"
#include "realtime/session_handles.hpp"

namespace quillwave {

// The outgoing message queue (unbounded, first in first out) and the forwarding of the
// recording's audio into it.
struct Outbox {
  explicit Outbox(Executor strand) : strand(strand), wake(strand), audio_tick(strand) {}

  void push(std::string message);
  void close();
  // The writer's next message; nothing once the queue is closed and drained.
  Awaitable<std::optional<std::string>> next();
  // Copies the samples recorded since the last call under the recorder's lock, converts them
  // outside it and queues them in appends of 100 ms; `last` also queues the remainder.
  void forward_new_audio(bool last);

  Executor strand;
  std::deque<std::string> queue;
  bool closed = false;                   // the sender is gone
  std::atomic<bool> writer_gone{false};  // read by the sender from any thread
  boost::asio::steady_timer wake;        // the writer waits on it for the next message

  std::shared_ptr<Mutexed<AudioRecorder>> recorder;  // none until audio is forwarded
  std::uint64_t recording_id = 0;
  std::size_t samples_taken = 0;  // of the recording, all channels counted
  std::optional<Pcm24kEncoder> encoder;
  std::string pending_pcm;      // less than one append's worth, waiting for more
  bool audio_finished = false;  // the last of the audio is queued, or it cannot be had
  bool recording_running = true;
  boost::asio::steady_timer audio_tick;
};

// Where the reader task leaves its result for the one who waits for it.
struct ReaderSlot {
  explicit ReaderSlot(Executor strand) : strand(strand), waiter(strand) {}

  void finish(std::exception_ptr failure, std::optional<std::string> transcript);

  Executor strand;
  bool done = false;
  std::optional<std::string> transcript;
  std::optional<std::string> failure;
  boost::asio::steady_timer waiter;
  net::WebSocketCloser connection;  // closed when nobody waits for the reader any more
};

// Forwards the queue's messages in order; ends silently when the queue is closed and drained
// or a send fails.
Awaitable<void> realtime_writer(std::shared_ptr<Outbox> outbox, net::WebSocketSender sender);

// Reads the server's events: each delta is emitted as `partial-transcript` and kept; a
// completed transcript replaces them. The result is the transcript when not empty.
Awaitable<std::optional<std::string>> realtime_reader(net::WebSocketReceiver receiver,
                                                      std::shared_ptr<EventSink> events);

// Forwards the recording's new audio every 100 ms while the recording runs.
Awaitable<void> forward_audio_while_recording(std::shared_ptr<Outbox> outbox);

}  // namespace quillwave
