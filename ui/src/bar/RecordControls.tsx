// The bar's right side: cancel while recording, and the record button.
import { Loader2, Mic, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";

import type { Dictation } from "../main/dictation";
import { useSettingsStore } from "../settings/settingsStore";
import type { BarState } from "./barState";

const recordLook: Record<BarState, string> = {
  recording: "border-red-500/60 bg-red-500/20 text-red-400 shadow-[0_0_15px_rgba(239,68,68,0.5)]",
  processing: "border-purple-500/50 bg-purple-500/20 text-purple-300",
  idle: "border-white/15 bg-neutral-900 text-white shadow-[0_0_12px_rgba(255,255,255,0.12)]",
};

const recordLabel: Record<BarState, string> = {
  recording: "Stop recording",
  processing: "Processing",
  idle: "Start recording",
};

export function RecordControls({
  barState,
  dictation,
}: {
  barState: BarState;
  dictation: Dictation;
}) {
  const isLoading = useSettingsStore((s) => s.isLoading);
  return (
    <div className="flex shrink-0 items-center gap-2">
      <AnimatePresence>
        {barState === "recording" && (
          <motion.button
            type="button"
            title="Cancel (ESC)"
            initial={{ scale: 0.5, opacity: 0 }}
            animate={{ scale: 1, opacity: 1 }}
            exit={{ scale: 0.5, opacity: 0 }}
            onClick={() => void dictation.cancelRecording()}
            className="flex size-8 items-center justify-center rounded-full border border-red-500/30 bg-red-500/10 text-red-400 hover:bg-red-500/20"
          >
            <X size={15} />
          </motion.button>
        )}
      </AnimatePresence>
      <button
        type="button"
        aria-label={recordLabel[barState]}
        disabled={barState === "processing" || isLoading}
        onClick={() => void dictation.toggleRecording()}
        className={`group/record relative flex size-10 items-center justify-center overflow-hidden rounded-full border transition-all duration-500 disabled:cursor-not-allowed ${recordLook[barState]}`}
      >
        {barState === "idle" && (
          <span className="absolute inset-0 rounded-full bg-linear-to-tr from-purple-500/40 to-blue-500/40 opacity-0 transition-opacity group-hover/record:opacity-100" />
        )}
        {barState === "recording" && (
          <span className="relative size-3.5 rounded-[3px] bg-red-500" />
        )}
        {barState === "processing" && <Loader2 size={18} className="relative animate-spin" />}
        {barState === "idle" && <Mic size={18} className="relative" />}
      </button>
    </div>
  );
}
