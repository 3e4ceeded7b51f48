#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.hpp"
#include "realtime/realtime_messages.hpp"
#include "realtime/session_parts.hpp"

namespace quillwave {

Awaitable<void> realtime_writer(std::shared_ptr<Outbox> outbox, net::WebSocketSender sender) {
  while (std::optional<std::string> message = co_await outbox->next()) {
    // Made before it is awaited (the rule in base/awaitable.hpp).
    auto sending = sender.send_text(std::move(*message));
    if (!co_await std::move(sending)) break;  // dropped: nobody is told
  }
  outbox->writer_gone = true;
  outbox->queue.clear();
}

Awaitable<std::optional<std::string>> realtime_reader(net::WebSocketReceiver receiver,
                                                      std::shared_ptr<EventSink> events) {
  std::string transcript;
  for (;;) {
    auto item = co_await receiver.receive();
    if (!item) break;      // the end of the stream
    if (!*item) continue;  // a read error: the stream ends with the next item
    const net::WebSocketMessage& message = **item;
    if (message.kind == net::WebSocketMessage::close) break;
    if (message.kind != net::WebSocketMessage::text) continue;
    ServerEvent event = read_server_event(message.data);
    if (event.kind == ServerEvent::error) {
      log_line("Realtime API error: " + *event.text);
      break;
    }
    if (event.kind == ServerEvent::delta && event.text) {
      transcript += *event.text;
      // While the page is behind, the next event stays unread on the connection, and a flooding
      // server waits for the page too.
      auto room = events->room_for_event();
      co_await std::move(room);
      (void)events->emit("partial-transcript", *event.text);
    }
    if (event.kind == ServerEvent::completed) {
      if (event.text) transcript = std::move(*event.text);
      break;
    }
  }
  if (transcript.empty()) co_return std::nullopt;
  co_return transcript;
}

Awaitable<void> forward_audio_while_recording(std::shared_ptr<Outbox> outbox) {
  constexpr auto kTick = std::chrono::milliseconds(100);
  while (!outbox->closed && !outbox->writer_gone && !outbox->audio_finished &&
         outbox->recording_running) {
    boost::system::error_code cancelled;
    outbox->audio_tick.expires_after(kTick);
    co_await outbox->audio_tick.async_wait(
        boost::asio::redirect_error(boost::asio::use_awaitable_t<Executor>(), cancelled));
    if (outbox->closed || outbox->writer_gone) break;
    // Once the recording has stopped, the commit takes what is left.
    outbox->forward_new_audio(false);
  }
}

}  // namespace quillwave
