#include "speech/transcription.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/json_mismatch.hpp"
#include "realtime/realtime_session.hpp"
#include "speech/audio_prep.hpp"

namespace quillwave {

namespace {

struct RecordingCopy {
  std::vector<float> samples;
  std::uint32_t sample_rate;
  std::uint16_t channels;
  std::uint64_t recording_id;
};

Result<RecordingCopy> copy_recording(AppAudioState& audio) {
  auto recorder = audio.recorder->lock();
  if (!recorder) return fail("Failed to lock audio state");
  return RecordingCopy{(*recorder)->samples, (*recorder)->sample_rate, (*recorder)->channels,
                       (*recorder)->recording_id};
}

Result<std::optional<RealtimeSession>> take_session(const Result<RealtimeSessionState>& state) {
  if (!state) return fail(state.error());
  auto session = state->session->lock();
  if (!session) return fail("Failed to lock realtime state");
  return std::exchange(**session, std::nullopt);
}

// Sends the rest of the recording and the commit, and waits for the final transcript.
Result<std::string> finish_session(Executor runtime, RealtimeSession session) {
  return boost::asio::co_spawn(runtime, finish_realtime_session(std::move(session)),
                               boost::asio::use_future)
      .get();
}

Result<std::string> parse_transcription(const std::string& body) {
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("Failed to parse response: {}", error.what()));
  }
  if (!answer.is_object())
    return fail(fmt::format("Failed to parse response: {}",
                            type_mismatch_text(answer, "an object with a text `text`")));
  auto text = answer.find("text");
  if (text == answer.end()) return fail("Failed to parse response: missing field `text`");
  if (!text->is_string())
    return fail(fmt::format("Failed to parse response: {}", type_mismatch_text(*text, "a string")));
  return text->get<std::string>();
}

Result<std::string> upload(RecordingCopy recording, const ProviderConfig& config,
                           const std::optional<std::string>& language) {
  if (auto broken = config.client->build_error()) return fail(*broken);
  std::vector<float> mono = downmix_to_mono(std::move(recording.samples), recording.channels);
  MonoAudio audio = resample_to_16k(std::move(mono), recording.sample_rate);
  auto wav = encode_wav(audio.samples, audio.sample_rate);
  if (!wav) return fail(wav.error());
  audio.samples = {};  // only the WAV bytes are needed from here on

  std::vector<FormPart> form;
  form.push_back({.name = "file",
                  .data = std::move(*wav),
                  .file_name = "audio.wav",
                  .content_type = "audio/wav"});
  form.push_back({.name = "model", .data = config.stt_model});
  form.push_back({.name = "response_format", .data = "json"});
  if (language && !language->empty()) form.push_back({.name = "language", .data = *language});

  auto response = config.client->post(HttpRequest{
      .url = fmt::format("{}/audio/transcriptions", config.base_url),
      .headers = {{"Authorization", bearer(config.api_key)}},
      .form = std::move(form),
  });
  auto head = response->head();
  if (!head) {
    const HttpError& error = head.error();
    switch (error.kind) {
      case HttpErrorKind::timeout:
        return fail("timeout");
      case HttpErrorKind::connect:
        return fail("no_connection");
      case HttpErrorKind::invalid_form:
        return fail(fmt::format("Failed to create multipart part: {}", error.description));
      case HttpErrorKind::other:
        break;
    }
    return fail(fmt::format("Request failed: {}", error.description));
  }
  if (!head->is_success())
    return fail(fmt::format("API Error: {}", body_text_or_empty(*response, *head)));
  auto body = response->read_all();
  if (!body) return fail(fmt::format("Failed to parse response: {}", body.error().description));
  return parse_transcription(*body);
}

}  // namespace

Result<std::string> process_audio(Executor runtime, AppAudioState audio,
                                  Result<RealtimeSessionState> realtime,
                                  TranscriptionRequest request, ProviderLookup providers) {
  auto recording = copy_recording(audio);
  if (!recording) return fail(recording.error());
  if (recording->samples.empty()) return fail("No audio recorded");

  if (request.stt_mode == "realtime") {
    auto session = take_session(realtime);
    if (!session) return fail(session.error());
    // A session left from an earlier recording (one that was cancelled) is dropped: its audio
    // is not this recording's.
    if (*session && (*session)->recording_id == recording->recording_id)
      return finish_session(std::move(runtime), std::move(**session));
  }
  return upload(std::move(*recording),
                providers(request.provider, request.api_key, request.stt_model), request.language);
}

}  // namespace quillwave
