#include "app/page_load.hpp"

#include "app/global_shortcut_plugin.hpp"
#include "audio/mic_test.hpp"
#include "audio/recorder.hpp"
#include "platform/hotkey.hpp"
#include "realtime/realtime_state.hpp"

namespace quillwave {

void end_what_the_last_page_started(AppHandle& app) {
  StateRegistry& states = app.states();
  if (auto* audio = states.try_get<AppAudioState>()) (void)stop_recording(*audio);
  if (auto* mic_test = states.try_get<MicTestState>()) (void)stop_mic_test(*mic_test);
  if (auto* realtime = states.try_get<RealtimeSessionState>()) close_held_session(*realtime);
  if (auto* shortcuts = states.try_get<GlobalShortcutState>(); shortcuts && shortcuts->registry)
    if (shortcuts->registry->is_registered(kEscapeHotkey))
      (void)shortcuts->registry->unregister_shortcut(kEscapeHotkey);
}

}  // namespace quillwave
