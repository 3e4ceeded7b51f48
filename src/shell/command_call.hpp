#pragma once
// One command call from the page, as the bridge hands it on, and its one-time responder.
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace quillwave {

// Answers a call exactly once, whichever thread answers first; later answers are dropped.
class Responder {
 public:
  using Send = std::function<void(bool ok, const nlohmann::json& value_or_error)>;
  explicit Responder(Send send) : send_(std::move(send)) {}

  void resolve(const nlohmann::json& value) { answer(true, value); }
  void reject(const std::string& error) { answer(false, error); }

 private:
  void answer(bool ok, const nlohmann::json& body) {
    Send send;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      send = std::move(send_);
      send_ = nullptr;
    }
    if (send) send(ok, body);
  }
  std::mutex mutex_;
  Send send_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the bridge carried raw bytes instead of an arguments object
  std::string window_label = "main";
  bool webview_is_window = true;  // the calling webview is the only webview of its window
  std::shared_ptr<Responder> responder;
};

}  // namespace quillwave
