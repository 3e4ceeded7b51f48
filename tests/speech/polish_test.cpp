#include "speech/polish.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "speech/polish_prompt.hpp"
#include "support/fake_events.hpp"
#include "support/reaching_provider.hpp"
#include "support/run_awaitable.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeEvents;
using testing::TestServer;

std::string data_line(const std::string& content) {
  return "data: " + json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

class PolishText : public ::testing::Test {
 protected:
  // Streams the given pieces, one write each, keeping the request it answered.
  void stream(std::vector<std::string> pieces, int status = 200) {
    server.http().Post("/v1/chat/completions", [=, this](const httplib::Request& request,
                                                         httplib::Response& response) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        requests.push_back(request);
      }
      response.status = status;
      response.set_chunked_content_provider(
          "text/event-stream",
          [pieces, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            if (next == pieces.size()) {
              sink.done();
              return true;
            }
            const std::string& piece = pieces[next++];
            sink.write(piece.data(), piece.size());
            return true;
          });
    });
  }

  Result<std::string> run(PolishRequest request, HttpClientPtr client = http_client()) {
    return run_at(server.base_url(), std::move(request), std::move(client));
  }
  Result<std::string> run_at(std::string base_url, PolishRequest request,
                             HttpClientPtr client = http_client()) {
    return testing::run_awaitable(
        polish_text(app, std::move(request), testing::reaching(std::move(base_url), client)));
  }

  std::vector<std::string> fragments() {
    std::vector<std::string> payloads;
    for (const auto& event : app->events_named("polish-event"))
      payloads.push_back(event.payload.get<std::string>());
    return payloads;
  }

  std::string joined_fragments() {
    std::string all;
    for (const auto& fragment : fragments()) all += fragment;
    return all;
  }

  std::shared_ptr<FakeEvents> app = std::make_shared<FakeEvents>();
  TestServer server;
  std::mutex mutex;
  std::vector<httplib::Request> requests;
};

TEST_F(PolishText, StreamsFragmentsInOrderAndReturnsTheirConcatenation) {
  std::string split_line = data_line("caf\xC3\xA9 ");
  std::size_t cut = split_line.find("\xC3") + 1;  // inside the two-byte character
  stream({"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n" + data_line("Hel") +
              data_line("lo"),
          ": keep-alive\n\nevent: message\r\n" + data_line(", ").substr(0, 20),
          data_line(", ").substr(20), split_line.substr(0, cut), split_line.substr(cut),
          "data: not json\n\n" + data_line("") + "data: {\"choices\":[]}\n\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\r\n\r\n"});
  auto result = run({.text = "hello cafe ok",
                     .api_key = "sk-1",
                     .language = "fr",
                     .provider = "custom",
                     .preset = "Casual",
                     .intensity = 10});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "Hello, caf\xC3\xA9 ok");
  EXPECT_EQ(fragments(), (std::vector<std::string>{"Hel", "lo", ", ", "caf\xC3\xA9 ", "", "ok"}));
  EXPECT_EQ(joined_fragments(), *result);

  ASSERT_EQ(requests.size(), 1u);
  const httplib::Request& request = requests[0];
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.get_header_value("Authorization"), "Bearer sk-1");
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
  PolishPrompt prompt = build_polish_prompt("hello cafe ok", "fr", "Casual", 10);
  json expected = {{"messages",
                    {{{"content", prompt.system}, {"role", "system"}},
                     {{"content", prompt.user}, {"role", "user"}}}},
                   {"model", "llama3"},
                   {"stream", true},
                   {"temperature", 0.3}};
  EXPECT_EQ(request.body, expected.dump());
  EXPECT_TRUE(request.body.starts_with(R"({"messages":[{"content":"You are)")) << request.body;
  EXPECT_TRUE(request.body.ends_with(R"(],"model":"llama3","stream":true,"temperature":0.3})"));
}

// The bar grows while the answer streams: the server sends each piece only once the fragment
// before it has been emitted.
TEST_F(PolishText, EachFragmentIsEmittedBeforeTheNextOneArrives) {
  std::atomic<bool> waited_in_vain = false;
  server.http().Post(
      "/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/event-stream",
            [&, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
              const std::vector<std::string> pieces{data_line("one"), data_line(" two"),
                                                    data_line(" three")};
              if (next == pieces.size()) {
                sink.done();
                return true;
              }
              auto until = std::chrono::steady_clock::now() + 3s;
              while (fragments().size() < next && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
              if (fragments().size() < next) waited_in_vain = true;
              sink.write(pieces[next].data(), pieces[next].size());
              ++next;
              return true;
            });
      });
  auto result = run({.text = "one two three", .api_key = "k", .provider = "custom"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "one two three");
  EXPECT_FALSE(waited_in_vain) << "fragments were held back until the stream ended";
}

TEST_F(PolishText, DoneEndsTheLinesOfItsChunk) {
  stream({data_line("a") + "data: [DONE]\n\n" + data_line("dropped"), data_line("b"),
          data_line("tail without line feed").substr(0, 60)});
  auto result = run({.text = "t", .api_key = "k"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(fragments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*result, "ab");
}

TEST_F(PolishText, AnUnterminatedLastLineIsStillRead) {
  std::string last = data_line("end");
  stream({data_line("the "), last.substr(0, last.size() - 2)});
  EXPECT_EQ(run({.text = "t", .api_key = "k"}), "the end");
  EXPECT_EQ(fragments(), (std::vector<std::string>{"the ", "end"}));
}

TEST_F(PolishText, ALineWithoutEndPastTheBoundIsAStreamError) {
  std::vector<std::string> pieces = {data_line("kept")};
  for (int i = 0; i < 40; ++i) pieces.push_back(std::string(64 * 1024, 'x'));
  stream(pieces);
  auto result = run({.text = "t", .api_key = "k"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stream error: a line of the stream is longer than 1048576 bytes");
  EXPECT_EQ(fragments(), std::vector<std::string>{"kept"});
}

// The page holds the whole polished text: past 1 MiB the stream is broken, and the fragment
// that would go past it is not emitted.
TEST_F(PolishText, APolishedTextPastOneMebibyteIsAStreamError) {
  const std::string quarter(256 * 1024, 'q');
  const struct {
    const char* name;
    std::vector<std::string> fragments;
    std::size_t emitted;
    bool fits;
  } cases[] = {
      {"exactly 1 MiB", {quarter, quarter, quarter, quarter}, 4, true},
      {"one byte more", {quarter, quarter, quarter, quarter, "x"}, 4, false},
      {"a flood of large fragments", std::vector<std::string>(50, std::string(300 * 1024, 'f')), 3,
       false},
  };
  std::vector<std::string> lines;  // of the case that runs, taken by each request as it comes
  server.http().Post(
      "/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> hold(mutex);
        response.set_chunked_content_provider(
            "text/event-stream",
            [pieces = lines, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
              if (next == pieces.size()) {
                sink.done();
                return true;
              }
              const std::string& piece = pieces[next++];
              return sink.write(piece.data(), piece.size());
            });
      });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app = std::make_shared<FakeEvents>();
    {
      std::lock_guard<std::mutex> hold(mutex);
      lines.clear();
      for (const auto& fragment : c.fragments) lines.push_back(data_line(fragment));
    }
    auto result = run({.text = "t", .api_key = "k"});
    EXPECT_EQ(fragments().size(), c.emitted);
    if (c.fits) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, joined_fragments());
    } else {
      EXPECT_EQ(result, fail("Stream error: the polished text is longer than 1048576 bytes"));
    }
  }
}

TEST_F(PolishText, AnErrorStatusGivesItsBody) {
  stream({R"({"error":{"message":"Invalid API key"}})"}, 401);
  EXPECT_EQ(run({.text = "t", .api_key = "k"}).error(),
            R"(API Error: {"error":{"message":"Invalid API key"}})");
  EXPECT_TRUE(fragments().empty());
}

TEST_F(PolishText, AStreamStillRunningAtTheLimitKeepsItsEmittedFragments) {
  server.http().Post("/v1/chat/completions",
                     [&](const httplib::Request&, httplib::Response& response) {
                       response.set_chunked_content_provider(
                           "text/event-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                             if (offset > 0) {
                               server.hold();
                               return false;
                             }
                             std::string first = data_line("early");
                             sink.write(first.data(), first.size());
                             return true;
                           });
                     });
  auto client = std::make_shared<HttpClient>(HttpClientSettings{.total_timeout = 700ms});
  auto result = run({.text = "t", .api_key = "k"}, client);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Stream error: ")) << result.error();
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_EQ(fragments(), std::vector<std::string>{"early"});
}

TEST_F(PolishText, SendingFailures) {
  auto refused = run_at(fmt::format("http://127.0.0.1:{}/v1", testing::closed_port()),
                        {.text = "t", .api_key = "k"});
  EXPECT_TRUE(refused.error().starts_with("Request failed: ")) << refused.error();

  stream({data_line("x")});
  EXPECT_EQ(run({.text = "t", .api_key = "key\n"}).error(),
            "Request failed: invalid value for header `Authorization`: it holds a control "
            "character");
  EXPECT_TRUE(requests.empty());
}

TEST_F(PolishText, AFailedEmissionEndsTheCommand) {
  stream({data_line("a") + data_line("b")});
  app->emit_error = "webview gone";
  EXPECT_EQ(run({.text = "t", .api_key = "k"}).error(), "Failed to emit event: webview gone");
}

// One event per fragment, but the task waits while the page is behind: a flood of fragments
// never queues more than the page's limit.
TEST_F(PolishText, AFloodOfFragmentsWaitsForThePage) {
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += data_line(std::string(1, static_cast<char>('a' + i % 26)));
  stream({flood});
  auto page = std::make_shared<testing::SlowPage>(8);
  auto polished = boost::asio::co_spawn(
      testing::test_runtime(),
      polish_text(page, {.text = "t", .api_key = "k"}, testing::reaching(server.base_url())),
      boost::asio::use_future);

  std::size_t emitted = 0;  // once it has stopped growing for 200 ms
  for (int i = 0; i < 50 && (emitted == 0 || emitted != page->events().size()); ++i) {
    emitted = page->events().size();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(emitted, 8u);
  EXPECT_EQ(polished.wait_for(0ms), std::future_status::timeout);

  while (polished.wait_for(1ms) != std::future_status::ready)
    if (page->flow.in_flight() > 0) page->flow.done();
  auto result = polished.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), 200u);
  EXPECT_EQ(page->events().size(), 200u);
}

}  // namespace
}  // namespace quillwave
