// The interface state of the page root: what the window shows and where a dictation stands.
// One store per root, so that handlers registered once always read current values.
import { createContext, useContext } from "react";
import { createStore, useStore, type StoreApi } from "zustand";

export interface DictationError {
  message: string;
  canRetry: boolean;
  // Seconds left of the rate-limit countdown, only while it runs.
  retryAfter?: number;
}

export interface ViewState {
  isVisible: boolean;
  isRecording: boolean;
  isProcessing: boolean;
  audioLevel: number;
  transcription: string;
  showSettings: boolean;
  settingsReady: boolean;
  settingsTab: "api" | null;
  showHistory: boolean;
  copyStatus: "idle" | "copied";
  recordingTime: number;
  dictationError: DictationError | null;
  toastMessage: string | null;
  lastOutput: string;
}

export const initialViewState: ViewState = {
  isVisible: false,
  isRecording: false,
  isProcessing: false,
  audioLevel: 0,
  transcription: "",
  showSettings: false,
  settingsReady: false,
  settingsTab: null,
  showHistory: false,
  copyStatus: "idle",
  recordingTime: 0,
  dictationError: null,
  toastMessage: null,
  lastOutput: "",
};

export type ViewStore = StoreApi<ViewState>;

export const createViewStore = (): ViewStore => createStore<ViewState>()(() => initialViewState);

export const ViewStoreContext = createContext<ViewStore | null>(null);

export function useView<T>(select: (state: ViewState) => T): T {
  const store = useContext(ViewStoreContext);
  if (!store) throw new Error("useView needs a ViewStoreContext");
  return useStore(store, select);
}
