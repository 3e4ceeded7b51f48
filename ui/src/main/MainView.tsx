// The page root: it registers the page's listeners for the core's events once, gives the
// window the size of each mode, and shows the onboarding, the bar with its toast, the settings
// or the history.
import { AnimatePresence } from "motion/react";
import { Suspense, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";

import { listen, type EventCallback, type UnlistenFn } from "../lib/bridge";
import { withoutControlCharacters } from "../lib/cleanText";
import { pageWindow } from "../lib/pageWindow";
import { loadCues } from "../lib/sounds";
import { OverlayBar } from "../bar/OverlayBar";
import { Toast } from "../bar/Toast";
import { currentSettings, settingsLoaded, useSettingsStore } from "../settings/settingsStore";
import { createDictation, type Dictation } from "./dictation";
import { createViewStore, ViewStoreContext, type ViewStore } from "./viewStore";
import { HistoryPanel, OnboardingView, SettingsView } from "./views";

type Listeners = Record<string, EventCallback<unknown>>;

function coreEventListeners(view: ViewStore, dictation: Dictation): Listeners {
  const showWindow = async (then: object) => {
    try {
      await pageWindow.show();
      await pageWindow.setFocus();
    } catch (error) {
      console.error("Failed to show the window:", error);
      return;
    }
    view.setState({ isVisible: true, ...then });
  };
  const logged = (work: () => Promise<void>) => () => {
    work().catch((error) => console.error("Event handling failed:", error));
  };
  return {
    "hotkey-pressed": logged(dictation.onHotkey),
    "audio-level": ({ payload }) =>
      view.setState({ audioLevel: Math.min((payload as number) * 5, 1) }),
    "show-main-window": () => void showWindow({}),
    "open-settings": () => void showWindow({ showSettings: true }),
    "open-history": () => void showWindow({ showHistory: true }),
    "escape-pressed": logged(dictation.onEscape),
    "partial-transcript": ({ payload }) => {
      if (view.getState().isRecording)
        view.setState({ transcription: withoutControlCharacters(payload as string) });
    },
    // Chosen at start, before the settings have loaded, it flips the stored value.
    "toggle-polish": logged(async () => {
      if (currentSettings().isLoading) await settingsLoaded();
      await currentSettings().setSetting("polishEnabled", !currentSettings().polishEnabled);
    }),
    // The window manager's close (Alt+F4), which has hidden the window already: the settings,
    // the history or the onboarding are left as their own close leaves them (the microphone
    // test ends with them), and a recording that nobody could see any more is cancelled.
    "close-requested": logged(async () => {
      view.setState({
        isVisible: false,
        showSettings: false,
        settingsTab: null,
        showHistory: false,
      });
      if (view.getState().isRecording) await dictation.cancelRecording();
      await pageWindow.hide();
    }),
  };
}

// Registered once at mount; a registration that completes after unmount is undone at once.
function listenAll(listeners: Listeners): () => void {
  let mounted = true;
  const unlistens: UnlistenFn[] = [];
  for (const [event, handler] of Object.entries(listeners))
    listen(event, handler).then(
      (unlisten) => (mounted ? unlistens.push(unlisten) : unlisten()),
      (error) => console.error(`Failed to listen for ${event}:`, error),
    );
  return () => {
    mounted = false;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}

// `mayShowOnboarding`: the onboarding is shown by the pass at start, and later only while the
// window shows: a window closed over it stays hidden until something asks for it again.
async function windowModePass(
  view: ViewStore,
  showSettings: boolean,
  onboardingDue: boolean,
  mayShowOnboarding: () => boolean,
) {
  try {
    await pageWindow.setResizable(false);
    // The settings and the onboarding, where the user types, take the focus: the bar, shown
    // without it, left the window unfocusable.
    if (showSettings) {
      await pageWindow.setSize(700, 550);
      await pageWindow.show();
      await pageWindow.center();
      await pageWindow.setFocus();
      view.setState({ settingsReady: true });
    } else if (onboardingDue) {
      await pageWindow.setSize(550, 600);
      if (!mayShowOnboarding()) return;
      await pageWindow.show();
      await pageWindow.center();
      await pageWindow.setFocus();
      view.setState({ isVisible: true });
    } else {
      // The window keeps whatever visibility it has.
      await pageWindow.setSize(400, 95);
      view.setState({ settingsReady: false });
    }
  } catch (error) {
    console.error("Failed to update window size:", error);
  }
}

// True from the first time the flag is, so that a view loads only once it is wanted and can
// still play its closing animation.
function useWanted(flag: boolean): boolean {
  const [wanted, setWanted] = useState(flag);
  if (flag && !wanted) setWanted(true);
  return wanted || flag;
}

export function MainView() {
  const [view] = useState(createViewStore);
  const [dictation] = useState(() => createDictation(view));

  const isVisible = useStore(view, (s) => s.isVisible);
  const showSettings = useStore(view, (s) => s.showSettings);
  const settingsReady = useStore(view, (s) => s.settingsReady);
  const settingsTab = useStore(view, (s) => s.settingsTab);
  const showHistory = useStore(view, (s) => s.showHistory);
  const toastMessage = useStore(view, (s) => s.toastMessage);
  const isLoading = useSettingsStore((s) => s.isLoading);
  const hasCompletedOnboarding = useSettingsStore((s) => s.hasCompletedOnboarding);
  const onboardingDue = !hasCompletedOnboarding && !isLoading;
  const historyWanted = useWanted(showHistory);

  useEffect(() => {
    // The cues are decoded once the settings are read: the start does not wait for them.
    void currentSettings().loadSettings().then(loadCues);
    const stopListening = listenAll(coreEventListeners(view, dictation));
    const stopWatching = dictation.watch();
    return () => {
      stopListening();
      stopWatching();
    };
  }, [view, dictation]);

  const onboardingShown = useRef(false);
  useEffect(() => {
    const mayShowOnboarding = () => {
      const may = !onboardingShown.current || view.getState().isVisible;
      onboardingShown.current = true;
      return may;
    };
    void windowModePass(view, showSettings, onboardingDue, mayShowOnboarding);
  }, [view, showSettings, onboardingDue]);

  // The page's own Escape, seen only while the window has the keyboard focus.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape")
        void dictation.onEscape().catch((e) => console.error("Cancel failed:", e));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dictation]);

  if (!isVisible) return null;
  if (onboardingDue) return <OnboardingView />;
  return (
    <ViewStoreContext.Provider value={view}>
      <div className="relative h-full w-full">
        <AnimatePresence>
          {!showSettings && <OverlayBar key="bar" dictation={dictation} />}
        </AnimatePresence>
        <AnimatePresence>
          {toastMessage && <Toast key="toast" message={toastMessage} />}
        </AnimatePresence>
        <SettingsView
          isOpen={showSettings && settingsReady}
          onClose={() => view.setState({ showSettings: false, settingsTab: null })}
          initialTab={settingsTab ?? undefined}
        />
        {historyWanted && (
          <Suspense fallback={null}>
            <HistoryPanel
              isOpen={showHistory}
              onClose={() => view.setState({ showHistory: false })}
            />
          </Suspense>
        )}
      </div>
    </ViewStoreContext.Provider>
  );
}
