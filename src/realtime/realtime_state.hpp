#pragma once
// The live realtime session, stored by its start and taken by the transcription that ends it.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/mutexed.hpp"

namespace quillwave {

struct RealtimeSession {
  // The reader task's result: the final transcript, or nothing.
  std::future<std::optional<std::string>> reader;
  // Queues one outgoing message for the writer task; false once the writer has gone.
  std::function<bool(std::string)> send;
};

struct RealtimeSessionState {
  std::shared_ptr<Mutexed<std::optional<RealtimeSession>>> session =
      std::make_shared<Mutexed<std::optional<RealtimeSession>>>();
};

}  // namespace quillwave
