#include "app/speech_commands.hpp"

#include "speech/polish.hpp"
#include "speech/transcription.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> text_or_error(Result<std::string> done) {
  if (!done) return fail(done.error());
  return std::move(*done);
}

// A state object is a set of shared handles: its copy shares them.
template <class State>
Result<State> held_copy(Result<State*> found) {
  if (!found) return fail(found.error());
  return **found;
}

}  // namespace

Awaitable<Result<nlohmann::json>> process_audio_command(CommandContext& context,
                                                        ProviderLookup providers) {
  auto audio = context.state<AppAudioState>("AppAudioState");
  if (!audio) co_return fail(audio.error());
  auto api_key = context.text("apiKey");
  if (!api_key) co_return fail(api_key.error());
  auto language = context.optional_text("language");
  if (!language) co_return fail(language.error());
  auto provider = context.optional_text("provider");
  if (!provider) co_return fail(provider.error());
  auto stt_model = context.optional_text("sttModel");
  if (!stt_model) co_return fail(stt_model.error());
  auto stt_mode = context.optional_text("sttMode");
  if (!stt_mode) co_return fail(stt_mode.error());

  // Only the realtime path looks at the session's state, and only after the recording was found
  // not empty; so a missing state is handed on as the error it would give there.
  auto realtime = held_copy(context.state<RealtimeSessionState>("RealtimeSessionState"));
  TranscriptionRequest request{
      .api_key = std::move(*api_key),
      .language = std::move(*language),
      .provider = std::move(*provider),
      .stt_model = std::move(*stt_model),
      .stt_mode = std::move(*stt_mode),
  };
  // Made before it is awaited (the rule in base/awaitable.hpp).
  auto processing =
      process_audio(**audio, std::move(realtime), std::move(request), std::move(providers));
  auto processed = co_await std::move(processing);
  co_return text_or_error(std::move(processed));
}

Awaitable<Result<nlohmann::json>> polish_text_command(CommandContext& context,
                                                      ProviderLookup providers) {
  auto text = context.text("text");
  if (!text) co_return fail(text.error());
  auto api_key = context.text("apiKey");
  if (!api_key) co_return fail(api_key.error());
  auto language = context.optional_text("language");
  if (!language) co_return fail(language.error());
  auto provider = context.optional_text("provider");
  if (!provider) co_return fail(provider.error());
  auto preset = context.optional_text("preset");
  if (!preset) co_return fail(preset.error());
  auto intensity = context.optional_u8("intensity");
  if (!intensity) co_return fail(intensity.error());

  PolishRequest request{
      .text = std::move(*text),
      .api_key = std::move(*api_key),
      .language = std::move(*language),
      .provider = std::move(*provider),
      .preset = std::move(*preset),
      .intensity = *intensity,
  };
  auto polishing = polish_text(context.app, std::move(request), std::move(providers));
  auto polished = co_await std::move(polishing);
  co_return text_or_error(std::move(polished));
}

}  // namespace quillwave
