#include "base/flow_limit.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

namespace quillwave {
namespace {

using namespace std::chrono_literals;

// Below the limit there is room at once; at the limit a producer waits until half are done.
TEST(FlowLimit, AProducerAtTheLimitWaitsUntilHalfAreDone) {
  boost::asio::thread_pool runtime(1);
  FlowLimit flow(4);
  auto room = [&] { return boost::asio::co_spawn(runtime, flow.room(), boost::asio::use_future); };
  for (int i = 0; i < 3; ++i) flow.add();
  EXPECT_EQ(room().wait_for(5s), std::future_status::ready);

  flow.add();
  auto first = room();
  auto second = room();
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);
  flow.done();  // three in flight: more than half
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);
  flow.done();
  EXPECT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(flow.in_flight(), 2u);
}

}  // namespace
}  // namespace quillwave
