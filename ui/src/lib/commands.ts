// The core's own commands as the page calls them: one typed function per command, so that
// names and argument keys are written once.
import { invoke } from "./bridge";
import { withoutControlCharacters } from "./cleanText";

export type Provider = "groq" | "openai" | "custom";

export interface ProcessAudioArgs {
  apiKey: string;
  language: string;
  provider: string;
  sttModel: string;
  sttMode: string;
}

export interface PolishTextArgs {
  text: string;
  apiKey: string;
  language: string;
  provider: string;
  preset: string;
  intensity: number;
}

export const showOverlayNoFocus = () => invoke<null>("show_overlay_no_focus");
export const setOverlayTopmost = (topmost: boolean) =>
  invoke<null>("set_overlay_topmost", { topmost });
export const registerEscapeShortcut = () => invoke<null>("register_escape_shortcut");
export const unregisterEscapeShortcut = () => invoke<null>("unregister_escape_shortcut");
export const checkAccessibilityPermission = () => invoke<boolean>("check_accessibility_permission");

export const getProviderApiKey = (name: string) =>
  invoke<string | null>("get_provider_api_key", { name });
export const setProviderApiKey = (name: string, key: string) =>
  invoke<null>("set_provider_api_key", { name, key });

// A click on the bar gave it the keyboard focus: back to the window the user was in.
export const restoreFocus = () => invoke<null>("restore_focus");
export const injectText = (text: string) => invoke<null>("inject_text", { text });

// The page always records from the system's default input device.
export const startRecording = () => invoke<null>("start_recording", { deviceId: null });
export const stopRecording = () => invoke<null>("stop_recording");
// Stops a recording that nothing will transcribe, and closes its realtime session at once.
export const cancelRecording = () => invoke<null>("cancel_recording");
export const startMicTest = (deviceId: string | null) =>
  invoke<null>("start_mic_test", { deviceId });
export const stopMicTest = () => invoke<null>("stop_mic_test");

// A transcript and a polished text, as every later step of the page uses them.
export const processAudio = (args: ProcessAudioArgs) =>
  invoke<string>("process_audio", args).then(withoutControlCharacters);
export const polishText = (args: PolishTextArgs) =>
  invoke<string>("polish_text", args).then(withoutControlCharacters);
export const startRealtimeSession = (apiKey: string) =>
  invoke<null>("start_realtime_session", { apiKey });

// How the hotkey reaches the program in this session: the key grab (an X11 login); on a Wayland
// login the desktop's global shortcuts (the portal), or a command the user binds.
export interface HotkeyRoute {
  route: "keyGrab" | "pending" | "portal" | "command";
  hotkey: string;
  desktop: "gnome" | "kde" | "sway" | "hyprland" | "other";
  toggleCommand: string;
  cancelCommand: string;
  configLine: string;
  trigger: string;
  problem: string;
  // GNOME without the portal: the custom shortcut that runs the toggle command.
  gnomeShortcut?: { status: "absent" | "added" | "taken" | "unavailable"; takenBy?: string };
}

export const getHotkeyRoute = () => invoke<HotkeyRoute | null>("get_hotkey_route");
export const addGnomeShortcut = () => invoke<HotkeyRoute>("add_gnome_shortcut");
export const removeGnomeShortcut = () => invoke<HotkeyRoute>("remove_gnome_shortcut");
