#include "realtime/realtime_session.hpp"

#include <fmt/format.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "realtime/realtime_messages.hpp"
#include "realtime/session_parts.hpp"

namespace quillwave {

namespace asio = boost::asio;

namespace {

// Whether the recording a session was opened for is still the one running.
Result<bool> still_recording(const AppAudioState& audio, std::uint64_t recording_id) {
  auto recorder = audio.recorder->lock();
  if (!recorder) return fail("Failed to lock audio state");
  return (*recorder)->is_recording && (*recorder)->recording_id == recording_id;
}

// Runs on the session's strand, which the connection and both tasks use.
Awaitable<Result<RealtimeSession>> open_on_strand(Executor strand, RealtimeContext context,
                                                  std::string api_key, std::uint64_t recording_id) {
  net::WebSocketRequest request{
      .url = context.url,
      .headers = {{"Authorization", "Bearer " + api_key}, {"OpenAI-Beta", "realtime=v1"}},
      .set_up_limit = context.set_up_limit,
  };
  // Each task is made before it is awaited (the rule in base/awaitable.hpp).
  auto connecting = net::connect_websocket(strand, std::move(request));
  auto connection = co_await std::move(connecting);
  if (!connection) {
    const net::WebSocketConnectError& error = connection.error();
    if (error.kind == net::WebSocketConnectError::invalid_request)
      co_return fail(fmt::format("Failed to build request: {}", error.description));
    co_return fail(fmt::format("WebSocket connection failed: {}", error.description));
  }
  // Failing here releases both halves, which closes the connection.
  auto sending = connection->sender.send_text(session_update_message());
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(fmt::format("Failed to send session config: {}", sent.error()));

  auto outbox = std::make_shared<Outbox>(strand);
  auto slot = std::make_shared<ReaderSlot>(strand);
  slot->connection = connection->closer;
  asio::co_spawn(strand, realtime_writer(outbox, std::move(connection->sender)), asio::detached);
  asio::co_spawn(strand, realtime_reader(std::move(connection->receiver), context.events),
                 asio::bind_executor(strand, [slot](std::exception_ptr failure,
                                                    std::optional<std::string> transcript) {
                   slot->finish(failure, std::move(transcript));
                 }));
  co_return RealtimeSession{RealtimeReader(slot), RealtimeSender(outbox), recording_id};
}

}  // namespace

Awaitable<Result<RealtimeSession>> open_realtime_session(RealtimeContext context,
                                                         std::string api_key,
                                                         std::uint64_t recording_id) {
  Executor strand = asio::make_strand(context.runtime);
  auto opening = open_on_strand(strand, std::move(context), std::move(api_key), recording_id);
  co_return co_await asio::co_spawn(strand, std::move(opening), asio::use_awaitable_t<Executor>());
}

Awaitable<Result<void>> start_realtime_session(RealtimeContext context, AppAudioState audio,
                                               RealtimeSessionState realtime, std::string api_key) {
  std::uint64_t recording_id = 0;
  {
    auto recorder = audio.recorder->lock();
    if (!recorder) co_return fail("Failed to lock audio state");
    recording_id = (*recorder)->recording_id;
  }
  auto opening = open_realtime_session(std::move(context), std::move(api_key), recording_id);
  auto session = co_await std::move(opening);
  if (!session) co_return fail(session.error());
  // A recording that ended while its session was set up (the page that started it went away)
  // gets none: the new session is closed, and one held for a later recording stays.
  auto recording = still_recording(audio, recording_id);
  if (!recording) co_return fail(recording.error());
  if (!*recording) co_return fail("The recording ended before the realtime session was ready");

  std::optional<RealtimeSession> replaced;
  {
    auto held = realtime.session->lock();
    if (!held) co_return fail("Failed to lock realtime state");  // the new session is dropped
    session->sender.forward_audio(audio.recorder, recording_id);
    replaced = std::exchange(**held, std::move(*session));
  }
  // A replaced session is closed here, outside the lock.
  co_return Result<void>{};
}

Awaitable<Result<std::string>> finish_realtime_session(RealtimeSession session,
                                                       std::chrono::milliseconds wait) {
  auto committed = co_await session.sender.commit_audio();
  if (!committed) co_return fail(fmt::format("Failed to commit audio: {}", committed.error()));
  {
    // The queue's last sender goes: the writer forwards the commit and ends.
    RealtimeSender last = std::move(session.sender);
  }
  auto transcript = co_await session.reader.result(wait);
  if (!transcript) co_return fail(fmt::format("Read task failed: {}", transcript.error()));
  if (!*transcript) co_return fail("No transcript received");
  co_return std::move(**transcript);
}

}  // namespace quillwave
