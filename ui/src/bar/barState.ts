// What the bar shows: recording, turning a recording into text, or waiting. The bar and its
// panels draw from it.
import { useView } from "../main/viewStore";

export type BarState = "recording" | "processing" | "idle";

export function useBarState(): BarState {
  return useView((s) => (s.isRecording ? "recording" : s.isProcessing ? "processing" : "idle"));
}
