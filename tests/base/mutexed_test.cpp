#include "base/mutexed.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillwave {
namespace {

TEST(Mutexed, HolderThatThrowsPoisonsTheLock) {
  Mutexed<int> record(1);
  {
    auto guard = record.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_THROW(
      {
        auto guard = record.lock();
        **guard = 3;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(record.is_poisoned());
  EXPECT_FALSE(record.lock().has_value());
}

TEST(Mutexed, AnExceptionCaughtBeforeLockingDoesNotPoison) {
  Mutexed<int> record;
  try {
    throw std::runtime_error("unrelated");
  } catch (...) {
    auto guard = record.lock();  // taken and released inside a handler, not during unwinding
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(record.is_poisoned());
}

}  // namespace
}  // namespace quillwave
