// From a delta frame written by a local server to its `partial-transcript` handed to the event
// sink, against the same frame reaching a bare WebSocket echo client over the same loopback:
// median over 1,000 frames each, measured side by side in one run.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "net/websocket_client.hpp"
#include "realtime/realtime_session.hpp"
#include "support/run_awaitable.hpp"
#include "support/websocket_test_server.hpp"

namespace quillwave {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 1000;
constexpr int kRounds = 5;

// Arrival times on the client side, and the server's wait for each.
class Arrivals {
 public:
  void arrived() {
    std::lock_guard<std::mutex> hold(mutex_);
    times_.push_back(Clock::now());
    changed_.notify_all();
  }
  void wait_for(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return times_.size() >= count; });
  }
  std::vector<Clock::time_point> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(times_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

class TimedEvents : public EventSink {
 public:
  explicit TimedEvents(Arrivals& arrivals) : arrivals_(arrivals) {}
  Result<void> emit(std::string_view, const nlohmann::json&) override {
    arrivals_.arrived();
    return {};
  }

 private:
  Arrivals& arrivals_;
};

std::string delta_frame(int i) {
  return nlohmann::json{{"type", "conversation.item.input_audio_transcription.delta"},
                        {"delta", " word" + std::to_string(i)},
                        {"item_id", "item_001"},
                        {"content_index", 0},
                        {"event_id", "event_" + std::to_string(i)}}
      .dump();
}

// The two connections take turns frame by frame, so that both see the same machine: the
// server notes the time, sends a frame and waits for the client to see it (and, for the echo,
// to send it back) before handing the turn over.
class Turns {
 public:
  void wait_for(int turn) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return turn_ == turn; });
  }
  void pass() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++turn_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
};

struct Side {
  Arrivals arrivals;
  std::vector<Clock::time_point> sent;
};

testing::ServerStep timed_frames(Turns& turns, Side& side, int parity, bool echo,
                                 std::string last) {
  return {testing::ServerStep::custom, {}, [&turns, &side, parity, echo, last](auto& connection) {
            for (int i = 0; i < kFrames; ++i) {
              turns.wait_for(2 * i + parity);
              std::string frame = delta_frame(i);
              side.sent.push_back(Clock::now());
              connection.send_text(frame);
              side.arrivals.wait_for(static_cast<std::size_t>(i) + 1);
              if (echo) connection.read_text();
              turns.pass();
            }
            connection.send_text(last);
          }};
}

double median_us(Side& side) {
  std::vector<Clock::time_point> arrived = side.arrivals.take();
  std::vector<double> gaps;
  for (std::size_t i = 0; i < std::min(side.sent.size(), arrived.size()); ++i)
    gaps.push_back(std::chrono::duration<double, std::micro>(arrived[i] - side.sent[i]).count());
  if (gaps.empty()) return -1;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

Awaitable<void> echo_client(net::WebSocketConnection connection, Arrivals& arrivals) {
  while (auto item = co_await connection.receiver.receive()) {
    if (!*item || (*item)->kind != net::WebSocketMessage::text) break;
    if ((*item)->data == "end") break;
    arrivals.arrived();
    // Made before it is awaited (the rule in base/awaitable.hpp).
    auto sending = connection.sender.send_text(std::move((*item)->data));
    if (!co_await std::move(sending)) break;
  }
}

struct Medians {
  double echo = -1, session = -1;
};

// Each client runs on a runtime of two workers of its own, as the program's session would.
Medians measure_round(boost::asio::thread_pool& echo_pool, boost::asio::thread_pool& pool) {
  Turns turns;
  Side echo, session;
  {
    testing::WebSocketTestServer echo_server({timed_frames(turns, echo, 0, true, "end")});
    testing::WebSocketTestServer session_server(
        {testing::await_text("session.update"),
         timed_frames(
             turns, session, 1, false,
             R"({"transcript":"done","type":"conversation.item.input_audio_transcription.completed"})")});

    Executor strand = boost::asio::make_strand(echo_pool.get_executor());
    auto connection =
        testing::run_awaitable(strand, net::connect_websocket(strand, {echo_server.url(), {}}));
    if (!connection) return {};
    auto echoed = boost::asio::co_spawn(strand, echo_client(std::move(*connection), echo.arrivals),
                                        boost::asio::use_future);

    RealtimeContext context{pool.get_executor(), std::make_shared<TimedEvents>(session.arrivals),
                            session_server.url()};
    auto opened =
        testing::run_awaitable(pool.get_executor(), open_realtime_session(context, "sk-bench", 0));
    if (!opened) return {};
    auto transcript = testing::run_awaitable(
        pool.get_executor(), finish_realtime_session(std::move(*opened), std::chrono::minutes(1)));
    echoed.get();
    if (!transcript) return {};
  }
  return {median_us(echo), median_us(session)};
}

}  // namespace
}  // namespace quillwave

int main() {
  using namespace quillwave;
  boost::asio::thread_pool echo_pool(2), pool(2);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    Medians medians = measure_round(echo_pool, pool);
    if (medians.echo <= 0 || medians.session <= 0) {
      std::fprintf(stderr, "a measurement failed\n");
      return 1;
    }
    std::printf("round %d: bare echo client %.1f us, session to partial-transcript %.1f us\n",
                round + 1, medians.echo, medians.session);
    ratios.push_back(medians.session / medians.echo);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio over %d rounds of %d frames: min %.2f, max %.2f\n", kRounds, kFrames,
              ratios.front(), ratios.back());
  std::printf("RATIO realtime_delta_vs_echo %.2f\n", ratios[ratios.size() / 2]);
  return 0;
}
