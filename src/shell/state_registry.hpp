#pragma once
// The shell's typed state registry: each type registered once before the event loop starts,
// found again by its type from any thread.
#include <any>
#include <map>
#include <mutex>
#include <stdexcept>
#include <typeindex>

namespace quillwave {

class StateRegistry {
 public:
  // Registering a type twice is a programming error, reported at start-up.
  template <class T>
  void manage(T value) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto [_, inserted] = states_.try_emplace(typeid(T), std::move(value));
    if (!inserted)
      throw std::logic_error(std::string("state for type '") + typeid(T).name() +
                             "' is already managed");
  }

  // Null when T was never registered.
  template <class T>
  T* try_get() {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = states_.find(typeid(T));
    return found == states_.end() ? nullptr : std::any_cast<T>(&found->second);
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, std::any> states_;
};

}  // namespace quillwave
