#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/audio_state.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/state_registry.hpp"

namespace quillwave {
namespace {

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
