#include "speech/transcription.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <future>

#include "audio/audio_state.hpp"
#include "realtime/realtime_session.hpp"
#include "speech/audio_prep.hpp"
#include "support/fake_events.hpp"
#include "support/reaching_provider.hpp"
#include "support/run_awaitable.hpp"
#include "support/websocket_test_server.hpp"

namespace quillwave {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeEvents;
using testing::TestServer;

struct ReceivedPart {
  std::string name;
  std::string file_name;  // empty when none
  std::string content_type;
  std::string data;
};

struct Upload {
  std::string authorization;
  std::string path;
  std::vector<ReceivedPart> parts;
};

class ProcessAudio : public ::testing::Test {
 protected:
  void record(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels) {
    auto recorder = audio.recorder->lock();
    (*recorder)->samples = std::move(samples);
    (*recorder)->sample_rate = rate;
    (*recorder)->channels = channels;
  }

  // Answers every upload with `status` and `body`, keeping what it received.
  void answer(int status, std::string body, std::string type = "application/json") {
    server.http().Post("/v1/audio/transcriptions", [=, this](const httplib::Request& request,
                                                             httplib::Response& response,
                                                             const httplib::ContentReader& read) {
      std::vector<ReceivedPart> parts;
      read(
          [&](const httplib::MultipartFormData& header) {
            parts.push_back({header.name, header.filename, header.content_type, ""});
            return true;
          },
          [&](const char* data, std::size_t size) {
            parts.back().data.append(data, size);
            return true;
          });
      {
        std::lock_guard<std::mutex> hold(mutex);
        uploads.push_back(
            {request.get_header_value("Authorization"), request.path, std::move(parts)});
      }
      response.status = status;
      response.set_content(body, type);
    });
  }

  Result<std::string> run(TranscriptionRequest request, HttpClientPtr client = http_client()) {
    return run_at(server.base_url(), std::move(request), std::move(client));
  }
  Result<std::string> run_at(std::string base_url, TranscriptionRequest request,
                             HttpClientPtr client = http_client()) {
    return testing::run_awaitable(runtime.get_executor(),
                                  process_audio(audio, realtime, std::move(request),
                                                testing::reaching(std::move(base_url), client)));
  }

  std::vector<Upload> received() {
    std::lock_guard<std::mutex> hold(mutex);
    return uploads;
  }

  boost::asio::thread_pool runtime{2};
  std::shared_ptr<FakeEvents> app = std::make_shared<FakeEvents>();
  AppAudioState audio;
  RealtimeSessionState realtime;
  TestServer server;
  std::mutex mutex;
  std::vector<Upload> uploads;
};

TEST_F(ProcessAudio, UploadsTheFormInOrderAndReturnsTheTextUnchanged) {
  std::vector<float> stereo(48000 * 2);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<float>(i % 200) / 400.0f;
  record(stereo, 48000, 2);
  answer(200, R"({"text":"  Hello there. ","x_groq":{"id":"1"}})");

  auto result = run({.api_key = "gsk_test", .language = "en", .provider = "groq"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "  Hello there. ");

  auto expected_wav = encode_wav(resample_to_16k(downmix_to_mono(stereo, 2), 48000).samples, 16000);
  auto uploads = received();
  ASSERT_EQ(uploads.size(), 1u);
  const Upload& upload = uploads[0];
  EXPECT_EQ(upload.path, "/v1/audio/transcriptions");
  EXPECT_EQ(upload.authorization, "Bearer gsk_test");
  ASSERT_EQ(upload.parts.size(), 4u);
  EXPECT_EQ(upload.parts[0].name, "file");
  EXPECT_EQ(upload.parts[0].file_name, "audio.wav");
  EXPECT_EQ(upload.parts[0].content_type, "audio/wav");
  EXPECT_EQ(upload.parts[0].data.size(), 44u + 2u * 16000u);
  EXPECT_TRUE(upload.parts[0].data == *expected_wav);
  EXPECT_EQ(upload.parts[1].name, "model");
  EXPECT_EQ(upload.parts[1].data, "whisper-large-v3-turbo");
  EXPECT_EQ(upload.parts[2].name, "response_format");
  EXPECT_EQ(upload.parts[2].data, "json");
  EXPECT_EQ(upload.parts[3].name, "language");
  EXPECT_EQ(upload.parts[3].data, "en");

  // The recording stays: a second call uploads the same audio again.
  ASSERT_TRUE(run({.api_key = "gsk_test"}));
  ASSERT_EQ(received().size(), 2u);
  EXPECT_TRUE(received()[1].parts[0].data == *expected_wav);
  EXPECT_EQ((*audio.recorder->lock())->samples.size(), stereo.size());
}

TEST_F(ProcessAudio, LanguageAndModelParts) {
  record({0.1f, 0.2f}, 16000, 1);
  answer(200, R"({"text":"ok"})");
  ASSERT_TRUE(run({.api_key = "", .language = "", .provider = "OpenAI", .stt_model = ""}));
  ASSERT_TRUE(run({.api_key = "", .stt_model = "whisper-x"}));
  auto uploads = received();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].authorization, "Bearer");  // the server trims the trailing blank
  ASSERT_EQ(uploads[0].parts.size(), 3u);
  EXPECT_EQ(uploads[0].parts[1].data, "");
  ASSERT_EQ(uploads[1].parts.size(), 3u);
  EXPECT_EQ(uploads[1].parts[1].data, "whisper-x");
}

TEST_F(ProcessAudio, AnswersThatAreNotATranscript) {
  record({0.1f}, 16000, 1);
  const std::pair<std::string, std::string> bodies[] = {
      {R"({"text":null})", "Failed to parse response: invalid type: null, expected a string"},
      {R"({"other":"x"})", "Failed to parse response: missing field `text`"},
      {R"(["text"])", "Failed to parse response: "},
      {"not json", "Failed to parse response: "},
  };
  std::string body;
  server.http().Post("/v1/audio/transcriptions",
                     [&](const httplib::Request&, httplib::Response& response) {
                       response.set_content(body, "application/json");
                     });
  for (const auto& [answer_body, error] : bodies) {
    body = answer_body;
    auto result = run({.api_key = "k"});
    ASSERT_FALSE(result) << answer_body;
    EXPECT_TRUE(result.error().starts_with(error)) << result.error();
  }
}

TEST_F(ProcessAudio, AnErrorStatusGivesItsBodyWithoutTheNumber) {
  record({0.1f}, 16000, 1);
  answer(401, R"({"error":{"message":"Invalid API Key"}})");
  auto result = run({.api_key = "bad"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), R"(API Error: {"error":{"message":"Invalid API Key"}})");
}

TEST_F(ProcessAudio, AnErrorBodyIsDecodedByItsCharset) {
  record({0.1f}, 16000, 1);
  answer(500, "caf\xE9 \xFF", "text/plain; charset=iso-8859-1");
  EXPECT_EQ(run({.api_key = "k"}).error(), "API Error: caf\xC3\xA9 \xC3\xBF");
}

TEST_F(ProcessAudio, AnErrorBodyThatCannotBeReadIsLeftOut) {
  record({0.1f}, 16000, 1);
  server.http().Post(
      "/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_content_provider(1000, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        sink.write("partial", 7);
                                        return false;  // cut the body short
                                      });
      });
  EXPECT_EQ(run({.api_key = "k"}).error(), "API Error: ");
}

// Whatever keeps the client from reaching the service is "no_connection": nothing listening, a
// TLS handshake that fails (here against a server that speaks plain HTTP), a certificate that
// does not verify (a self-signed one).
TEST_F(ProcessAudio, AServerThatCannotBeReachedMeansNoConnection) {
  record({0.1f}, 16000, 1);
  answer(200, R"({"text":"ok"})");
  testing::WebSocketTestServer self_signed({}, {.tls = true});
  std::string wss = self_signed.url("/v1");
  const std::string unreachable[] = {
      fmt::format("http://127.0.0.1:{}/v1", testing::closed_port()),
      fmt::format("https://127.0.0.1:{}/v1", server.port()),
      "https" + wss.substr(3),
  };
  for (const std::string& base_url : unreachable)
    EXPECT_EQ(run_at(base_url, {.api_key = "k"}).error(), "no_connection") << base_url;
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(self_signed.tcp_connections(), 1);
}

// An answer is read only as far as it is used: an error body up to what is worth showing, a
// transcript up to a generous bound, past which it is refused; the server is not made to send
// the rest of a body of 256 MiB.
TEST_F(ProcessAudio, AnswersAreReadOnlyAsFarAsTheyAreUsed) {
  record({0.1f}, 16000, 1);
  constexpr std::size_t kOffered = 256u << 20;
  std::atomic<int> status = 500;
  std::atomic<std::size_t> sent = 0;
  server.http().Post("/v1/audio/transcriptions",
                     [&](const httplib::Request&, httplib::Response& response) {
                       response.status = status;
                       testing::send_large_body(response, kOffered, sent);
                     });
  std::string shown = run({.api_key = "k"}).error();
  EXPECT_EQ(shown.size(), std::string_view("API Error: ").size() + kShownErrorBodyBytes);
  EXPECT_TRUE(shown.starts_with("API Error: xxx")) << shown.substr(0, 40);
  EXPECT_LT(sent, 32u << 20);

  status = 200;
  sent = 0;
  EXPECT_EQ(run({.api_key = "k"}).error(),
            "Failed to parse response: the response body is larger than 16777216 bytes");
  EXPECT_LT(sent, 64u << 20);
}

TEST_F(ProcessAudio, TimeLimitWithoutAnswerAndWhileTheBodyArrives) {
  record({0.1f}, 16000, 1);
  // No look-up of the desktop's proxy, which is slow on a busy machine and no part of the limit.
  auto client = std::make_shared<HttpClient>(
      HttpClientSettings{.total_timeout = 700ms, .system_proxy = nullptr});
  std::atomic<bool> send_head = false;
  server.http().Post("/v1/audio/transcriptions",
                     [&](const httplib::Request&, httplib::Response& response) {
                       if (!send_head) return server.hold();
                       response.set_chunked_content_provider(
                           "application/json", [&](std::size_t offset, httplib::DataSink& sink) {
                             if (offset == 0) {
                               sink.write(R"({"text":)", 8);
                               return true;
                             }
                             server.hold();
                             return false;
                           });
                     });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run({.api_key = "k"}, client).error(), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  send_head = true;
  auto result = run({.api_key = "k"}, client);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to parse response: ")) << result.error();
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
}

TEST_F(ProcessAudio, AKeyThatWouldSplitTheHeaderIsNeverSent) {
  record({0.1f}, 16000, 1);
  answer(200, R"({"text":"ok"})");
  for (const std::string& key :
       std::vector<std::string>{"gsk_test\n", "a\rb", std::string("a\0b", 3), "x\x7f"}) {
    auto result = run({.api_key = key});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Request failed: invalid value for header `Authorization`: it holds a control "
              "character");
  }
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(run({.api_key = "tab\tand \xC3\xA9"}));
}

TEST_F(ProcessAudio, NoAudioComesFirstAndEndsTheSession) {
  for (const char* mode : {"batch", "realtime"}) {
    realtime.session->lock().value()->emplace();
    auto result = run({.api_key = "k", .stt_mode = mode});
    EXPECT_EQ(result.error(), "No audio recorded");
    EXPECT_FALSE(realtime.session->lock().value()->has_value()) << mode;
  }
  EXPECT_TRUE(received().empty());
}

TEST_F(ProcessAudio, RealtimeWithoutASessionOrInAnotherCaseUsesTheUpload) {
  record({0.1f}, 16000, 1);
  answer(200, R"({"text":"batch"})");
  EXPECT_EQ(run({.api_key = "k", .stt_mode = "realtime"}), "batch");
  realtime.session->lock().value()->emplace();
  EXPECT_EQ(run({.api_key = "k", .stt_mode = "Realtime"}), "batch");
  EXPECT_FALSE(realtime.session->lock().value()->has_value()) << "nothing else will take it";
  EXPECT_EQ(received().size(), 2u);
}

// A live session for the recording held now, against a scripted WebSocket server.
std::optional<RealtimeSession> open_session(Executor runtime,
                                            const testing::WebSocketTestServer& server,
                                            std::shared_ptr<FakeEvents> app, AppAudioState& audio) {
  std::uint64_t recording_id = (*audio.recorder->lock())->recording_id;
  RealtimeContext context{runtime, app, server.url()};
  auto session = testing::run_awaitable(runtime, open_realtime_session(context, "k", recording_id));
  if (!session) return std::nullopt;
  session->sender.forward_audio(audio.recorder, recording_id);
  return std::move(*session);
}

const std::string kCompleted =
    R"({"transcript":"final words","type":"conversation.item.input_audio_transcription.completed"})";

TEST_F(ProcessAudio, RealtimeSessionOfThisRecordingIsCommittedAndItsTranscriptReturned) {
  record({0.1f, 0.2f}, 24000, 1);
  testing::WebSocketTestServer service(
      {testing::await_text("input_audio_buffer.commit"), testing::send_text(kCompleted)});
  auto session = open_session(runtime.get_executor(), service, app, audio);
  ASSERT_TRUE(session);
  realtime.session->lock().value()->emplace(std::move(*session));

  EXPECT_EQ(run({.api_key = "k", .stt_mode = "realtime"}), "final words");
  EXPECT_FALSE(realtime.session->lock().value()->has_value());
  EXPECT_TRUE(received().empty());
  auto sent = service.connections().at(0).messages;
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[1].starts_with(R"({"audio":"zQyZGQ==")")) << sent[1];
  EXPECT_EQ(sent[2], R"({"type":"input_audio_buffer.commit"})");
}

TEST_F(ProcessAudio, ABatchTranscriptionClosesTheRecordingsSessionBeforeItsUpload) {
  record({0.1f}, 16000, 1);
  testing::WebSocketTestServer service({testing::await_text("never")});
  auto session = open_session(runtime.get_executor(), service, app, audio);
  ASSERT_TRUE(session);
  realtime.session->lock().value()->emplace(std::move(*session));
  std::promise<bool> closed_before_upload;
  server.http().Post(
      "/v1/audio/transcriptions", [&](const httplib::Request&, httplib::Response& response) {
        closed_before_upload.set_value(
            service.wait_until([](const auto& seen) { return seen.at(0).ended; }, 2s));
        response.set_content(R"({"text":"batch"})", "application/json");
      });

  EXPECT_EQ(run({.api_key = "k", .stt_mode = "batch"}), "batch");
  EXPECT_TRUE(closed_before_upload.get_future().get()) << "the session is still open";
  EXPECT_FALSE(realtime.session->lock().value()->has_value());
}

TEST_F(ProcessAudio, ASessionLeftFromAnEarlierRecordingIsDroppedForTheUpload) {
  testing::WebSocketTestServer service(
      {testing::await_text("input_audio_buffer.commit"), testing::send_text(kCompleted)});
  auto session = open_session(runtime.get_executor(), service, app, audio);
  ASSERT_TRUE(session);
  realtime.session->lock().value()->emplace(std::move(*session));
  // That recording was cancelled; a new one starts without a session of its own.
  {
    auto recorder = audio.recorder->lock();
    ++(*recorder)->recording_id;
  }
  record({0.1f}, 16000, 1);
  answer(200, R"({"text":"batch"})");

  EXPECT_EQ(run({.api_key = "k", .stt_mode = "realtime"}), "batch");
  EXPECT_FALSE(realtime.session->lock().value()->has_value());
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(service.connections().at(0).messages.size(), 1u) << "nothing but session.update";
}

TEST_F(ProcessAudio, PoisonedLocksAreReported) {
  try {
    auto held = audio.recorder->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(run({.api_key = "k"}).error(), "Failed to lock audio state");
}

}  // namespace
}  // namespace quillwave
