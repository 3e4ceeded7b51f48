// One dictation, from the hotkey or the record button to the inserted text: the core's
// commands in order, what the bar shows in between, and how failures become its messages.
// Settings are read from the settings store at the moment of use.
import { listen } from "../lib/bridge";
import { withoutControlCharacters } from "../lib/cleanText";
import { writeClipboard } from "../lib/clipboard";
import * as core from "../lib/commands";
import { pageWindow } from "../lib/pageWindow";
import { playStartSound, playStopSound } from "../lib/sounds";
import { applySpokenPunctuation } from "../lib/spokenPunctuation";
import { saveToHistory } from "../history/historyStore";
import { currentSettings, settingsLoaded, useSettingsStore } from "../settings/settingsStore";
import {
  errorText,
  KEYCHAIN_SILENT_MESSAGE,
  mapDictationError,
  PASTE_FAILED_MESSAGE,
  RATE_LIMIT_SECONDS,
} from "./dictationErrors";
import type { ViewState, ViewStore } from "./viewStore";

export interface Dictation {
  onHotkey(): Promise<void>;
  // The system-wide Escape and the page's own: cancels the recording, also one still starting.
  onEscape(): Promise<void>;
  toggleRecording(): Promise<void>;
  cancelRecording(): Promise<void>;
  retry(): Promise<void>;
  copyTranscription(): Promise<void>;
  copyLastOutput(): Promise<void>;
  // Starts the auto-stop watch; the function it returns ends it and stops the recording timer
  // (the root unmounts).
  watch(): () => void;
}

// How long the core keeps a press for a page that does not listen yet.
const PRESS_KEPT_MS = 10_000;

export function createDictation(view: ViewStore): Dictation {
  const state = () => view.getState();
  const show = (partial: Partial<ViewState>) => view.setState(partial);

  // --- the recording timer ---
  let timer: ReturnType<typeof setInterval> | undefined;
  let startedAt = 0;

  function startTimer() {
    startedAt = Date.now();
    show({ recordingTime: 0 });
    timer = setInterval(() => {
      const seconds = Math.floor((Date.now() - startedAt) / 1000);
      if (seconds !== state().recordingTime) show({ recordingTime: seconds });
    }, 100);
  }
  function stopTimer() {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  }

  function markCopied() {
    show({ copyStatus: "copied" });
    setTimeout(() => show({ copyStatus: "idle" }), 2000);
  }

  function startCue() {
    const { audioFeedbackEnabled, audioFeedbackVolume } = currentSettings();
    if (audioFeedbackEnabled) playStartSound(audioFeedbackVolume);
  }

  const takeOffTop = () =>
    core
      .setOverlayTopmost(false)
      .catch((error) => console.error("Failed to lower the bar:", error));

  // --- the start sequence ---
  // From the press that starts until the recording runs (or the start has failed) the flow is
  // starting. A press meanwhile is kept, Escape over any other, and acted on once the start is
  // over: the user who pressed to stop gets a stop, and nothing is started twice.
  let starting = false;
  let pressedWhileStarting: "stop" | "cancel" | null = null;
  // From the press that stops until the upload is on its way: the bar still shows the recording
  // (see stopAndProcess), and presses are ignored as while processing.
  let stopping = false;

  function remember(press: "stop" | "cancel") {
    if (pressedWhileStarting !== "cancel") pressedWhileStarting = press;
  }

  // `start` tells whether a recording now runs.
  async function startSequence(start: () => Promise<boolean>) {
    starting = true;
    pressedWhileStarting = null;
    // A start that throws leaves the flow at once; only a start that returns is looked at.
    let recording: boolean;
    try {
      recording = await start();
    } finally {
      starting = false;
    }
    const pressed = pressedWhileStarting;
    pressedWhileStarting = null;
    if (!recording || !pressed) return;
    if (pressed === "cancel") return cancelRecording();
    return stopAndProcess();
  }

  // The bar shows the recording from the moment the microphone is on, also while a realtime
  // session is still being set up behind it; the time, and the history's duration, count from
  // the recorder's start.
  function showRecording() {
    show({ isRecording: true });
    startTimer();
    startCue();
  }

  async function startFromHotkey(): Promise<boolean> {
    const { apiKey, sttMode, apiProvider } = currentSettings();
    show({ transcription: "", recordingTime: 0, dictationError: null });
    let recorderStarted = false;
    try {
      await core.startRecording();
      recorderStarted = true;
      showRecording();
      // Before the realtime session, so that Escape can cancel a start that waits for the service.
      await core.registerEscapeShortcut();
      if (sttMode === "realtime") {
        // The realtime service is OpenAI's whatever the provider: another provider's key is
        // never sent there, and such a recording is transcribed in batch mode.
        if (apiProvider !== "openai")
          console.warn("Realtime transcription needs the OpenAI provider; using batch mode");
        else
          try {
            await core.startRealtimeSession(apiKey!);
          } catch (error) {
            console.warn("Realtime session failed to start, will use batch mode:", error);
          }
      }
      return true;
    } catch (error) {
      console.error("Failed to start recording:", error);
      // A start that fails half-way leaves no microphone on, and the bar at Ready.
      if (recorderStarted) {
        stopTimer();
        show({ isRecording: false, recordingTime: 0 });
        await core.stopRecording().catch((e) => console.error("Error stopping recording:", e));
      }
      await takeOffTop();
      return false;
    }
  }

  async function onHotkey() {
    // Right after a start the keys may still be read from a keychain that is itself starting,
    // and the core hands over the presses made before the page listened: each waits for the
    // settings, in the order the presses came. A press is acted on only while the user may
    // still mean it: one that waited longer than the core keeps presses for a page is dropped.
    if (currentSettings().isLoading) {
      const pressedAt = Date.now();
      await settingsLoaded();
      if (Date.now() - pressedAt > PRESS_KEPT_MS) {
        console.warn("A hotkey press waited too long for the settings; dropped");
        return;
      }
    }
    if (starting) return remember("stop");
    if (stopping || state().isProcessing) return;
    if (state().isRecording) return toggleRecording();

    return startSequence(async () => {
      console.log("[DEBUG] Showing overlay without focus steal");
      await core.showOverlayNoFocus();
      show({ isVisible: true });
      // The keychain did not answer before: asked again, it may now.
      if (!currentSettings().apiKey) await currentSettings().rereadSilentKeys();
      const { apiKey, keychainSilent } = currentSettings();
      console.log("[DEBUG] Hotkey pressed. API Key:", apiKey ? "Present" : "Missing");
      if (apiKey) return startFromHotkey();
      if (keychainSilent) {
        // A key may well be stored: the settings would show none, and a key typed there could
        // not be saved either.
        show({ dictationError: { message: KEYCHAIN_SILENT_MESSAGE, canRetry: false } });
        return false;
      }

      console.log("[DEBUG] No API key found, showing feedback and opening settings");
      show({ dictationError: { message: "API key required", canRetry: false } });
      setTimeout(() => show({ settingsTab: "api", showSettings: true, dictationError: null }), 800);
      return false;
    });
  }

  async function onEscape() {
    if (currentSettings().isLoading) await settingsLoaded();
    if (starting) return remember("cancel");
    if (state().isRecording && !state().isProcessing) return cancelRecording();
  }

  async function startFromBar(): Promise<boolean> {
    try {
      await core.setOverlayTopmost(true);
      show({ transcription: "", recordingTime: 0, dictationError: null });
      await core.startRecording();
      showRecording();
      return true;
    } catch (error) {
      console.error("Failed to start recording:", error);
      await takeOffTop();
      return false;
    }
  }

  // Streams the polished text into the bar; the raw text when polishing fails.
  async function polish(raw: string, language: string, provider: string): Promise<string> {
    show({ transcription: "" });
    const unlisten = await listen<string>("polish-event", ({ payload }) =>
      show({ transcription: state().transcription + withoutControlCharacters(payload) }),
    );
    const { apiKey, polishPreset, polishIntensity } = currentSettings();
    try {
      return await core.polishText({
        text: raw,
        apiKey: apiKey ?? "",
        language,
        provider,
        preset: polishPreset || "Default (Balanced)",
        intensity: polishIntensity || 50,
      });
    } catch (error) {
      console.error("Polish failed, falling back to raw text:", error);
      show({ transcription: raw });
      return raw;
    } finally {
      unlisten();
    }
  }

  // With `showText` the bar shows the text once it is on its way to the core: drawn during the
  // paste's wait, the change holds up no call.
  async function inject(text: string, showText: boolean) {
    try {
      await core.setOverlayTopmost(false);
    } catch (error) {
      if (showText) show({ lastOutput: text }); // the dictation fails, the text stays at hand
      throw error;
    }
    // A dictation driven by the bar's buttons is pasted where the user was, not into the bar;
    // where the window is in use as the settings, the history or the onboarding, the paste
    // still refuses it.
    const { showSettings, showHistory } = state();
    if (!showSettings && !showHistory && currentSettings().hasCompletedOnboarding)
      await core
        .restoreFocus()
        .catch((error) => console.warn("The focus could not be given back:", error));
    console.log("[DEBUG] Injecting text...");
    try {
      const injecting = core.injectText(text);
      if (showText) show({ transcription: text, lastOutput: text });
      await injecting;
      show({ lastOutput: text });
    } catch (error) {
      console.error("[CRITICAL] Injection failed:", error);
      show({ toastMessage: PASTE_FAILED_MESSAGE });
      setTimeout(() => show({ toastMessage: null }), 3000);
      if (!currentSettings().autoCopy) {
        await writeClipboard(text); // a failure here fails the dictation
        markCopied();
      }
    }
  }

  async function stopAndProcess() {
    (document.activeElement as HTMLElement | null)?.blur?.();
    stopTimer();
    const duration = state().recordingTime;
    // The page draws each change of the bar before it reads the next answer of the core, and on
    // a software renderer that takes milliseconds; so the bar turns to Processing and shows the
    // text only once the next call is sent, and is drawn while the core works.
    stopping = true;
    try {
      // Sent together and awaited in order, which spares the page a round trip: a failed stop
      // is still the failure shown, and Escape is let go whether the stop succeeded or not.
      const recorderStopped = core.stopRecording();
      const escapeReleased = core.unregisterEscapeShortcut();
      escapeReleased.catch(() => {}); // awaited below once the stop has succeeded
      // The stop cue starts once the stop is asked for: the core stops the recorder meanwhile,
      // and the cue's sound does not end up in the recording.
      const { audioFeedbackEnabled, audioFeedbackVolume } = currentSettings();
      if (audioFeedbackEnabled) playStopSound(audioFeedbackVolume);
      await recorderStopped;
      await escapeReleased;
      const settings = currentSettings();
      const language = settings.language || "en";
      const provider = settings.apiProvider || "groq";
      const transcribing = core.processAudio({
        apiKey: settings.apiKey ?? "",
        language,
        provider,
        sttModel: settings.sttModel || "whisper-large-v3-turbo",
        sttMode: settings.sttMode,
      });
      show({ isRecording: false, isProcessing: true });
      stopping = false;
      let text = applySpokenPunctuation(await transcribing);

      const wasPolished = currentSettings().polishEnabled;
      if (wasPolished) {
        show({ transcription: text, lastOutput: text });
        text = await polish(text, language, provider);
      }
      await inject(text, !wasPolished);

      if (currentSettings().autoCopy) {
        console.log("[DEBUG] Auto-copying...");
        try {
          await writeClipboard(text);
          markCopied();
        } catch (error) {
          console.error("[CRITICAL] Clipboard write failed:", error);
        }
      }
      if (currentSettings().keepHistory) {
        try {
          await saveToHistory({ text, timestamp: Date.now(), duration, wasPolished });
        } catch (error) {
          console.error("[CRITICAL] Save history failed:", error);
        }
      }
    } catch (error) {
      showError(error);
    } finally {
      stopping = false;
      show({ isRecording: false, isProcessing: false, recordingTime: 0 });
    }
  }

  function showError(error: unknown) {
    console.error("Transcription failed:", error);
    const mapped = mapDictationError(errorText(error));
    if ("rateLimited" in mapped) return startRateLimitCountdown();
    show({ dictationError: mapped, transcription: "" });
  }

  // Runs its twenty ticks whatever happens meanwhile; each tick touches only the error shown.
  function startRateLimitCountdown() {
    let count = RATE_LIMIT_SECONDS;
    show({
      dictationError: {
        message: "Rate limited. Please wait a moment.",
        canRetry: false,
        retryAfter: count,
      },
    });
    const countdown = setInterval(() => {
      count -= 1;
      const shown = state().dictationError;
      if (count > 0) {
        if (shown) show({ dictationError: { ...shown, retryAfter: count } });
        return;
      }
      clearInterval(countdown);
      if (shown) show({ dictationError: { message: "Ready to retry", canRetry: true } });
    }, 1000);
  }

  async function toggleRecording() {
    if (starting) return remember("stop");
    if (stopping) return;
    if (!currentSettings().apiKey) {
      console.log("[DEBUG] toggleRecording: No API key found in ref");
      show({ showSettings: true });
      return;
    }
    if (state().isRecording) return stopAndProcess();
    return startSequence(startFromBar);
  }

  async function cancelRecording() {
    if (starting) return remember("cancel"); // the bar's cancel button during a realtime set-up
    if (stopping) return; // the recording is already being stopped for its transcript
    try {
      await core.cancelRecording();
    } catch (error) {
      console.error("Error stopping recording:", error);
    }
    stopTimer();
    show({ isRecording: false, recordingTime: 0, transcription: "" });
    await core.setOverlayTopmost(false);
    await core.unregisterEscapeShortcut();
  }

  async function retry() {
    show({ dictationError: null });
    await toggleRecording();
  }

  async function copyTranscription() {
    const { transcription } = state();
    if (!transcription) return;
    try {
      await writeClipboard(transcription);
    } catch {
      return;
    }
    markCopied();
    setTimeout(async () => {
      try {
        await pageWindow.hide();
      } catch (error) {
        console.error("Failed to hide the window:", error);
      }
      show({ isVisible: false });
    }, 1000);
  }

  async function copyLastOutput() {
    try {
      await writeClipboard(state().lastOutput);
      markCopied();
    } catch {
      // nothing to show: the button simply does not turn green
    }
  }

  // Auto-stop: a recording that reaches the maximum duration stops like a second press.
  function checkAutoStop() {
    const { isRecording, recordingTime } = state();
    if (isRecording && recordingTime > 0 && recordingTime >= currentSettings().maxDuration)
      void toggleRecording();
  }
  function watch() {
    const stopWatchingView = view.subscribe((now, before) => {
      if (now.recordingTime !== before.recordingTime || now.isRecording !== before.isRecording)
        checkAutoStop();
    });
    const stopWatchingSettings = useSettingsStore.subscribe((now, before) => {
      if (now.maxDuration !== before.maxDuration) checkAutoStop();
    });
    return () => {
      stopTimer();
      stopWatchingView();
      stopWatchingSettings();
    };
  }

  return {
    onHotkey,
    onEscape,
    toggleRecording,
    cancelRecording,
    retry,
    copyTranscription,
    copyLastOutput,
    watch,
  };
}
