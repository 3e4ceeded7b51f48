// The middle of the bar: the text, an error, or the state with its meter; one at a time.
import { Check, Copy } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useState } from "react";

import type { Dictation } from "../main/dictation";
import { useView } from "../main/viewStore";
import { LevelMeter } from "../widgets/LevelMeter";
import { formatElapsed } from "./formatElapsed";
import type { BarState } from "./barState";

function TextPanel({ dictation }: { dictation: Dictation }) {
  const transcription = useView((s) => s.transcription);
  const copied = useView((s) => s.copyStatus === "copied");
  return (
    <div className="flex items-center gap-2">
      <p className="line-clamp-2 min-w-0 flex-1 text-lg leading-snug font-medium break-words text-white">
        {transcription}
      </p>
      <motion.button
        type="button"
        title="Copy"
        initial={{ scale: 0.8 }}
        animate={{ scale: 1 }}
        whileHover={{ scale: 1.1 }}
        whileTap={{ scale: 0.9 }}
        onClick={() => void dictation.copyTranscription()}
        className="flex size-8 shrink-0 items-center justify-center rounded-full border border-white/10 bg-white/5 text-gray-300 hover:text-white"
      >
        {copied ? <Check size={15} className="text-green-400" /> : <Copy size={15} />}
      </motion.button>
    </div>
  );
}

function ErrorPanel({ dictation }: { dictation: Dictation }) {
  // While the panel fades out the error is already gone: keep showing the last one.
  const current = useView((s) => s.dictationError);
  const [error, setError] = useState(current);
  if (current && current !== error) setError(current);
  if (!error) return null;
  return (
    <div className="flex items-center gap-2">
      <span className="min-w-0 text-sm text-red-400">{error.message}</span>
      {error.retryAfter !== undefined && (
        <span className="rounded bg-red-500/15 px-1.5 py-0.5 font-mono text-xs text-red-300">
          {error.retryAfter}s
        </span>
      )}
      {error.canRetry && (
        <button
          type="button"
          onClick={() => void dictation.retry()}
          className="shrink-0 rounded-md border border-white/10 bg-white/10 px-2 py-0.5 text-xs font-medium text-white hover:bg-white/20"
        >
          Retry
        </button>
      )}
    </div>
  );
}

function Meter({ active }: { active: boolean }) {
  const level = useView((s) => s.audioLevel);
  // Drawn at the strip's height: the meter's usual 64 px row would cover the heading above.
  return <LevelMeter level={level} isActive={active} barCount={24} rowHeight={16} />;
}

function StatusPanel({ barState }: { barState: BarState }) {
  const recordingTime = useView((s) => s.recordingTime);
  return (
    <div>
      <div className="flex h-5 items-center gap-2">
        {barState === "recording" && (
          <>
            <span className="animate-pulse text-sm font-medium text-red-400">Recording...</span>
            <span className="rounded bg-white/10 px-1.5 font-mono text-xs text-gray-200">
              {formatElapsed(recordingTime)}
            </span>
          </>
        )}
        {barState === "processing" && (
          <span className="animate-pulse text-sm font-medium text-purple-300">Processing</span>
        )}
        {barState === "idle" && <span className="text-sm font-medium text-gray-300">Ready</span>}
      </div>
      <div className="mt-2 flex h-4 items-center">
        {barState === "processing" ? (
          <div className="relative h-1 w-full overflow-hidden rounded-full bg-white/10">
            <div className="animate-sweep absolute inset-y-0 left-0 w-1/3 rounded-full bg-purple-500" />
          </div>
        ) : (
          <div className="w-full">
            <Meter active={barState === "recording"} />
          </div>
        )}
      </div>
    </div>
  );
}

export function MiddlePanel({ barState, dictation }: { barState: BarState; dictation: Dictation }) {
  const panel = useView((s) => (s.transcription ? "text" : s.dictationError ? "error" : "status"));
  return (
    <div className="relative min-w-0 flex-1" data-testid="middle-panel" data-panel={panel}>
      <AnimatePresence mode="wait" initial={false}>
        <motion.div
          key={panel}
          initial={{ opacity: 0, y: 10 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -10 }}
          transition={{ duration: 0.15 }}
        >
          {panel === "text" && <TextPanel dictation={dictation} />}
          {panel === "error" && <ErrorPanel dictation={dictation} />}
          {panel === "status" && <StatusPanel barState={barState} />}
        </motion.div>
      </AnimatePresence>
    </div>
  );
}
