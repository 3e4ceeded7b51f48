#pragma once
// The two handles of a live realtime session: the reader task's result and the sending end of
// its outgoing message queue. Everything behind them lives on the session's strand.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_state.hpp"
#include "base/awaitable.hpp"
#include "base/result.hpp"

namespace quillwave {

struct ReaderSlot;
struct Outbox;

// Dropping it closes the session's connection at once: the reader and the writer end, and the
// reader's result is lost.
class RealtimeReader {
 public:
  RealtimeReader() = default;
  explicit RealtimeReader(std::shared_ptr<ReaderSlot> slot) : slot_(std::move(slot)) {}
  RealtimeReader(RealtimeReader&&) noexcept = default;
  RealtimeReader& operator=(RealtimeReader&& other) noexcept;
  ~RealtimeReader();
  // The final transcript, or nothing when the reader ended without one or when `limit` passed
  // first; an error text when the reader task failed.
  Awaitable<Result<std::optional<std::string>>> result(std::chrono::milliseconds limit);

 private:
  void close();
  std::shared_ptr<ReaderSlot> slot_;
};

// The queue's one sender. Dropping it closes the queue: the writer forwards what is queued and
// ends, and the recording's audio is no longer forwarded.
class RealtimeSender {
 public:
  RealtimeSender() = default;
  explicit RealtimeSender(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
  RealtimeSender(RealtimeSender&&) noexcept = default;
  RealtimeSender& operator=(RealtimeSender&& other) noexcept;
  ~RealtimeSender();

  // Queues one message from any thread without waiting; false once the writer has ended.
  bool send(std::string message);
  // From now on the recording's audio goes out as it is recorded, in appends of 100 ms.
  void forward_audio(std::shared_ptr<Mutexed<AudioRecorder>> recorder, std::uint64_t recording_id);
  // Queues the rest of the recording's audio and then the commit; fails when the writer has
  // ended.
  Awaitable<Result<void>> commit_audio();

 private:
  void close();
  std::shared_ptr<Outbox> outbox_;
};

}  // namespace quillwave
