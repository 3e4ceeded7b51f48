#include "realtime/session_handles.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "realtime/realtime_messages.hpp"
#include "realtime/session_parts.hpp"

namespace quillwave {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kAppendBytes = kRealtimeSampleRate / 10 * 2;  // 100 ms of 16-bit mono

auto into(boost::system::error_code& error) {
  return asio::redirect_error(asio::use_awaitable_t<Executor>(), error);
}

}  // namespace

void Outbox::push(std::string message) {
  queue.push_back(std::move(message));
  wake.cancel();
}

void Outbox::close() {
  closed = true;
  wake.cancel();
  audio_tick.cancel();
}

Awaitable<std::optional<std::string>> Outbox::next() {
  while (queue.empty() && !closed) {
    boost::system::error_code woken;  // a push or the close cancels the wait
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(into(woken));
  }
  if (queue.empty()) co_return std::nullopt;
  std::string message = std::move(queue.front());
  queue.pop_front();
  co_return message;
}

void Outbox::forward_new_audio(bool last) {
  if (!recorder || audio_finished) return;
  std::vector<float> fresh;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  {
    auto record = recorder->lock();
    // A poisoned recorder, or a new recording in its place: this recording's audio is gone.
    if (!record || (*record)->recording_id != recording_id) {
      audio_finished = true;
      return;
    }
    const std::vector<float>& samples = (*record)->samples;
    if (samples_taken < samples.size())
      fresh.assign(samples.begin() + static_cast<std::ptrdiff_t>(samples_taken), samples.end());
    samples_taken = samples.size();
    sample_rate = (*record)->sample_rate;
    channels = (*record)->channels;
    recording_running = (*record)->is_recording;
  }
  if (!encoder) {
    auto created = Pcm24kEncoder::create(sample_rate, channels);
    if (!created) {
      audio_finished = true;
      return;
    }
    encoder.emplace(std::move(*created));
  }
  pending_pcm += encoder->feed(fresh);
  if (last) {
    pending_pcm += encoder->finish();
    audio_finished = true;
  }
  std::size_t at = 0;
  for (; pending_pcm.size() - at >= kAppendBytes; at += kAppendBytes)
    push(audio_append_message(std::string_view(pending_pcm).substr(at, kAppendBytes)));
  if (last && at < pending_pcm.size()) {
    push(audio_append_message(std::string_view(pending_pcm).substr(at)));
    at = pending_pcm.size();
  }
  pending_pcm.erase(0, at);
}

void ReaderSlot::finish(std::exception_ptr failed, std::optional<std::string> result) {
  done = true;
  transcript = std::move(result);
  if (failed) {
    try {
      std::rethrow_exception(failed);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "the reader task ended with an unknown error";
    }
  }
  waiter.cancel();
}

Awaitable<Result<std::optional<std::string>>> RealtimeReader::result(
    std::chrono::milliseconds limit) {
  auto wait = [](std::shared_ptr<ReaderSlot> slot,
                 std::chrono::milliseconds limit) -> Awaitable<Result<std::optional<std::string>>> {
    if (!slot->done) {
      boost::system::error_code woken;  // the reader's end cancels the wait
      slot->waiter.expires_after(limit);
      co_await slot->waiter.async_wait(into(woken));
    }
    if (!slot->done) co_return std::nullopt;  // the wait ran out; the reader ends by itself
    if (slot->failure) co_return fail(*slot->failure);
    co_return slot->transcript;
  };
  if (!slot_) co_return fail("the reader task is gone");
  // Made before it is awaited (the rule in base/awaitable.hpp).
  auto waiting = wait(slot_, limit);
  co_return co_await asio::co_spawn(slot_->strand, std::move(waiting),
                                    asio::use_awaitable_t<Executor>());
}

RealtimeReader& RealtimeReader::operator=(RealtimeReader&& other) noexcept {
  if (this != &other) {
    close();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

RealtimeReader::~RealtimeReader() {
  close();
}

void RealtimeReader::close() {
  if (!slot_) return;
  Executor strand = slot_->strand;
  asio::post(strand, [slot = std::move(slot_)] { slot->connection.close_now(); });
}

RealtimeSender& RealtimeSender::operator=(RealtimeSender&& other) noexcept {
  if (this != &other) {
    close();
    outbox_ = std::move(other.outbox_);
  }
  return *this;
}

RealtimeSender::~RealtimeSender() {
  close();
}

void RealtimeSender::close() {
  if (!outbox_) return;
  Executor strand = outbox_->strand;
  asio::post(strand, [outbox = std::move(outbox_)] { outbox->close(); });
}

bool RealtimeSender::send(std::string message) {
  if (!outbox_ || outbox_->writer_gone) return false;
  asio::post(outbox_->strand, [outbox = outbox_, message = std::move(message)]() mutable {
    if (!outbox->closed) outbox->push(std::move(message));
  });
  return true;
}

void RealtimeSender::forward_audio(std::shared_ptr<Mutexed<AudioRecorder>> recorder,
                                   std::uint64_t recording_id) {
  if (!outbox_) return;
  asio::post(outbox_->strand, [outbox = outbox_, recorder = std::move(recorder), recording_id] {
    if (outbox->closed || outbox->recorder) return;
    outbox->recorder = recorder;
    outbox->recording_id = recording_id;
    asio::co_spawn(outbox->strand, forward_audio_while_recording(outbox), asio::detached);
  });
}

Awaitable<Result<void>> RealtimeSender::commit_audio() {
  auto commit = [](std::shared_ptr<Outbox> outbox) -> Awaitable<Result<void>> {
    if (outbox->writer_gone) co_return fail("the session's message queue is closed");
    outbox->forward_new_audio(true);
    outbox->push(commit_message());
    co_return Result<void>{};
  };
  if (!outbox_) co_return fail("the session's message queue is closed");
  auto committing = commit(outbox_);
  co_return co_await asio::co_spawn(outbox_->strand, std::move(committing),
                                    asio::use_awaitable_t<Executor>());
}

}  // namespace quillwave
