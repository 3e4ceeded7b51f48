#include "speech/transcription.hpp"

#include <fmt/format.h>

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

// A transcript is a few hundred kilobytes at most; an answer far beyond that is refused
// unread rather than held in memory.
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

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

Awaitable<Result<std::string>> upload(RecordingCopy recording, ProviderConfig config,
                                      std::optional<std::string> language) {
  if (auto broken = config.client->build_error()) co_return fail(*broken);
  std::vector<float> mono = downmix_to_mono(std::move(recording.samples), recording.channels);
  MonoAudio audio = resample_to_16k(std::move(mono), recording.sample_rate);
  auto wav = encode_wav(audio.samples, audio.sample_rate);
  if (!wav) co_return fail(wav.error());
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
  auto head = co_await response->head();
  if (!head) {
    const HttpError& error = head.error();
    switch (error.kind) {
      case HttpErrorKind::timeout:
        co_return fail("timeout");
      case HttpErrorKind::connect:
        co_return fail("no_connection");
      case HttpErrorKind::invalid_form:
        co_return fail(fmt::format("Failed to create multipart part: {}", error.description));
      case HttpErrorKind::other:
        break;
    }
    co_return fail(fmt::format("Request failed: {}", error.description));
  }
  if (!head->is_success()) {
    // Made before it is awaited (the rule in base/awaitable.hpp).
    auto reading = body_text_or_empty(*response, *head);
    std::string shown = co_await std::move(reading);
    co_return fail(fmt::format("API Error: {}", shown));
  }
  auto body = co_await response->read_all(kMaxAnswerBytes);
  if (!body) co_return fail(fmt::format("Failed to parse response: {}", body.error().description));
  co_return parse_transcription(*body);
}

}  // namespace

Awaitable<Result<std::string>> process_audio(AppAudioState audio,
                                             Result<RealtimeSessionState> realtime,
                                             TranscriptionRequest request,
                                             ProviderLookup providers) {
  auto recording = copy_recording(audio);
  if (!recording) co_return fail(recording.error());
  // This transcription is the last use of the session held, whatever becomes of it: the session
  // of this recording is finished by a realtime transcription, and any other session (one left
  // from an earlier recording, or this one when nothing is recorded or the mode is batch) is
  // closed at once.
  auto session = take_session(realtime);
  if (recording->samples.empty()) co_return fail("No audio recorded");

  if (request.stt_mode == "realtime") {
    if (!session) co_return fail(session.error());
    if (*session && (*session)->recording_id == recording->recording_id) {
      auto finishing = finish_realtime_session(std::move(**session));
      co_return co_await std::move(finishing);
    }
  }
  if (session) session->reset();
  auto uploading =
      upload(std::move(*recording), providers(request.provider, request.api_key, request.stt_model),
             std::move(request.language));
  co_return co_await std::move(uploading);
}

}  // namespace quillwave
