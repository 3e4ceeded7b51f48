#pragma once
// Task commands dispatched on a runtime of the test's own, with answers a test thread may wait
// for, and a main loop whose posted work waits until the test runs or drops it.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "app/dispatcher.hpp"
#include "support/fake_app.hpp"

namespace quillwave::testing {

struct AwaitedReply {
  std::promise<std::pair<bool, nlohmann::json>> promise;
  std::shared_future<std::pair<bool, nlohmann::json>> future = promise.get_future().share();
  std::atomic<int> answers = 0;

  std::shared_ptr<Responder> responder() {
    return std::make_shared<Responder>([this](bool ok, const nlohmann::json& body) {
      if (answers++ == 0) promise.set_value({ok, body});
    });
  }
  bool arrives_within(std::chrono::milliseconds limit) const {
    return future.wait_for(limit) == std::future_status::ready;
  }
};

inline bool dispatch_on(Executor runtime, const AppHandlePtr& app,
                        std::span<const CommandRow> table, std::string name, AwaitedReply& reply,
                        nlohmann::json args = nlohmann::json::object()) {
  CommandCall call{.name = std::move(name), .args = std::move(args)};
  call.responder = reply.responder();
  return dispatch_command(std::move(call), app, table, std::move(runtime));
}

class HeldMainLoop : public FakeApp {
 public:
  void post_to_main(std::function<void()> work) override {
    std::lock_guard<std::mutex> hold(mutex_);
    queued_.push_back(std::move(work));
  }
  std::size_t queued() {
    std::lock_guard<std::mutex> hold(mutex_);
    return queued_.size();
  }
  // Polls until this much work is queued, or ten seconds have passed.
  bool wait_until_queued(std::size_t count) {
    for (int i = 0; i < 1000 && queued() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return queued() == count;
  }
  // Runs the oldest queued work, or drops it unrun.
  void run_next() { take_next()(); }
  void drop_next() { (void)take_next(); }

 private:
  std::function<void()> take_next() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::function<void()> work = std::move(queued_.front());
    queued_.pop_front();
    return work;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> queued_;
};

}  // namespace quillwave::testing
