#include "realtime/realtime_endpoint.hpp"

#include <gtest/gtest.h>

namespace quillwave {
namespace {

TEST(RealtimeEndpoint, TheOverrideIsTakenOnlyForALoopbackWebSocketAddress) {
  const std::string service(kRealtimeServiceUrl);
  EXPECT_EQ(realtime_endpoint(std::nullopt), service);
  for (const char* local :
       {"ws://127.0.0.1:8123/v1/realtime?model=gpt-4o-transcribe", "ws://127.5.0.1:80/",
        "wss://localhost:9443/v1/realtime", "ws://[::1]:8123/"}) {
    EXPECT_EQ(realtime_endpoint(local), local);
  }
  for (const char* elsewhere :
       {"ws://example.com/v1/realtime", "ws://127.0.0.1.example.com/", "ws://127.evil/",
        "ws://10.0.0.1:8123/", "ws://[::2]/", "http://127.0.0.1:8123/", "ws://127.0.0.1:99999/", "",
        "127.0.0.1:8123"}) {
    EXPECT_EQ(realtime_endpoint(elsewhere), service) << elsewhere;
  }
}

}  // namespace
}  // namespace quillwave
