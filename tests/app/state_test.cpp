#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/audio_state.hpp"
#include "base/mutexed.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/state_registry.hpp"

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

TEST(StateRegistry, EachTypeOnceWithItsStartUpValues) {
  StateRegistry registry;
  registry.manage(AppAudioState{});
  registry.manage(MicTestState{});
  registry.manage(RealtimeSessionState{});
  EXPECT_THROW(registry.manage(MicTestState{}), std::logic_error);

  auto recorder = registry.try_get<AppAudioState>()->recorder->lock();
  ASSERT_TRUE(recorder);
  EXPECT_TRUE((*recorder)->samples.empty());
  EXPECT_EQ((*recorder)->samples.capacity(), 0u);
  EXPECT_EQ((*recorder)->sample_rate, 44100u);
  EXPECT_EQ((*recorder)->channels, 1u);
  EXPECT_FALSE((*recorder)->is_recording);
  EXPECT_FALSE((*recorder)->stream);
  EXPECT_FALSE(**registry.try_get<MicTestState>()->stream->lock());
  EXPECT_FALSE(registry.try_get<RealtimeSessionState>()->session->lock().value()->has_value());
}

}  // namespace
}  // namespace quillwave
