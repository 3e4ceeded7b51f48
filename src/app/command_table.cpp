// The application's commands: name, where the body runs, and the body.
#include <boost/asio/this_coro.hpp>

#include "app/dispatcher.hpp"
#include "app/focus_return.hpp"
#include "app/greet.hpp"
#include "app/hotkey_commands.hpp"
#include "app/key_commands.hpp"
#include "app/keyring_access.hpp"
#include "app/speech_commands.hpp"
#include "app/text_injection.hpp"
#include "app/window_commands.hpp"
#include "audio/device_list.hpp"
#include "audio/mic_test.hpp"
#include "audio/recorder.hpp"
#include "platform/audio_input.hpp"
#include "platform/text_injector.hpp"
#include "realtime/realtime_endpoint.hpp"
#include "realtime/realtime_session.hpp"

namespace quillwave {

namespace {

Result<nlohmann::json> greet_command(CommandContext& context) {
  auto name = context.text("name");
  if (!name) return fail(name.error());
  return greet(*name);
}

// A body that returns nothing answers null.
Result<nlohmann::json> null_or_error(const Result<void>& done) {
  if (!done) return fail(done.error());
  return nullptr;
}

// The state object is read first, then the page's arguments.
Result<nlohmann::json> start_recording_command(CommandContext& context) {
  auto state = context.state<AppAudioState>("AppAudioState");
  if (!state) return fail(state.error());
  auto device_id = context.optional_text("deviceId");
  if (!device_id) return fail(device_id.error());
  return null_or_error(start_recording(system_audio_input(), context.app, **state, *device_id));
}

Result<nlohmann::json> stop_recording_command(CommandContext& context) {
  auto state = context.state<AppAudioState>("AppAudioState");
  if (!state) return fail(state.error());
  return null_or_error(stop_recording(**state));
}

// A recording that nothing will transcribe: it stops, and its realtime session is closed at
// once rather than left open until a later start replaces it.
Result<nlohmann::json> cancel_recording_command(CommandContext& context) {
  auto state = context.state<AppAudioState>("AppAudioState");
  if (!state) return fail(state.error());
  auto stopped = stop_recording(**state);
  if (auto realtime = context.state<RealtimeSessionState>("RealtimeSessionState"))
    close_held_session(**realtime);
  return null_or_error(stopped);
}

Result<nlohmann::json> start_mic_test_command(CommandContext& context) {
  auto state = context.state<MicTestState>("MicTestState");
  if (!state) return fail(state.error());
  auto device_id = context.optional_text("deviceId");
  if (!device_id) return fail(device_id.error());
  return null_or_error(start_mic_test(system_audio_input(), context.app, **state, *device_id));
}

Result<nlohmann::json> stop_mic_test_command(CommandContext& context) {
  auto state = context.state<MicTestState>("MicTestState");
  if (!state) return fail(state.error());
  return null_or_error(stop_mic_test(**state));
}

Result<nlohmann::json> get_audio_devices_command(CommandContext&) {
  return get_audio_devices(system_audio_input());
}

Awaitable<Result<nlohmann::json>> start_realtime_session_command(CommandContext& context) {
  auto api_key = context.text("apiKey");
  if (!api_key) co_return fail(api_key.error());
  auto audio = context.state<AppAudioState>("AppAudioState");
  if (!audio) co_return fail(audio.error());
  auto realtime = context.state<RealtimeSessionState>("RealtimeSessionState");
  if (!realtime) co_return fail(realtime.error());
  // No co_await inside another expression (the rule in base/awaitable.hpp).
  Executor runtime = co_await boost::asio::this_coro::executor;
  RealtimeContext session{runtime, context.app, realtime_endpoint_from_environment()};
  auto starting = start_realtime_session(std::move(session), **audio, **realtime, *api_key);
  co_return null_or_error(co_await std::move(starting));
}

// Each key command asks the desktop's credential store afresh (nothing is cached), off the
// main thread, one at a time and within the keyring's bound, so that an unlock prompt or a
// keyring that does not answer holds up nothing but the key calls, and those only for a while.
template <auto body>
Awaitable<Result<nlohmann::json>> with_secret_store(CommandContext& context) {
  auto keyring = context.state<KeyringState>("KeyringState");
  if (!keyring) co_return fail(keyring.error());
  auto work = body(context);
  if (!work) co_return fail(work.error());
  auto calling = call_keyring(**keyring, make_secret_store, std::move(*work));
  co_return co_await std::move(calling);
}

const CommandRow kCommands[] = {
    {"greet", greet_command},
    {"show_overlay_no_focus", show_overlay_no_focus_command},
    {"hide_overlay", hide_overlay_command},
    {"set_overlay_topmost", set_overlay_topmost_command},
    {"register_escape_shortcut", register_escape_shortcut_command},
    {"unregister_escape_shortcut", unregister_escape_shortcut_command},
    {"get_hotkey_route",
     [](CommandContext& context) {
       return get_hotkey_route_command(context, make_custom_keybindings);
     }},
    {"add_gnome_shortcut",
     [](CommandContext& context) {
       return add_gnome_shortcut_command(context, make_custom_keybindings);
     }},
    {"remove_gnome_shortcut",
     [](CommandContext& context) {
       return remove_gnome_shortcut_command(context, make_custom_keybindings);
     }},
    {"open_accessibility_settings", open_accessibility_settings_command},
    {"check_accessibility_permission", check_accessibility_permission_command},
    {"get_api_key", TaskBody(with_secret_store<get_api_key_command>)},
    {"set_api_key", TaskBody(with_secret_store<set_api_key_command>)},
    {"delete_api_key", TaskBody(with_secret_store<delete_api_key_command>)},
    {"get_provider_api_key", TaskBody(with_secret_store<get_provider_api_key_command>)},
    {"set_provider_api_key", TaskBody(with_secret_store<set_provider_api_key_command>)},
    {"start_recording", start_recording_command},
    {"stop_recording", stop_recording_command},
    {"cancel_recording", cancel_recording_command},
    {"start_mic_test", start_mic_test_command},
    {"stop_mic_test", stop_mic_test_command},
    {"get_audio_devices", get_audio_devices_command},
    {"process_audio", TaskBody([](CommandContext& context) {
       return process_audio_command(context, provider_config);
     })},
    {"polish_text", TaskBody([](CommandContext& context) {
       return polish_text_command(context, provider_config);
     })},
    {"start_realtime_session", start_realtime_session_command},
    {"restore_focus", TaskBody(restore_focus_command)},
    {"inject_text",
     TaskBody([](CommandContext& context) { return inject_text(context, nullptr); })},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return kCommands;
}

bool dispatch_command(CommandCall call, const AppHandlePtr& app) {
  return dispatch_command(std::move(call), app, command_table());
}

}  // namespace quillwave
