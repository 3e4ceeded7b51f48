#pragma once
// A record behind a mutex with a poisoned mark: a holder that leaves by an exception
// poisons it, and every later lock() reports the poisoning instead of handing out the record.
#include <exception>
#include <mutex>
#include <optional>

namespace quillwave {

template <class T>
class Mutexed {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Releases the lock early; the guard must not be used afterwards.
    void unlock() { lock_.unlock(); }

   private:
    friend class Mutexed;
    explicit Guard(Mutexed* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Mutexed* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Mutexed() = default;
  explicit Mutexed(T value) : value_(std::move(value)) {}

  // Empty when an earlier holder failed while holding the lock.
  std::optional<Guard> lock() {
    Guard guard(this);
    if (poisoned_) return std::nullopt;
    return guard;
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quillwave
