// The floating bar: state dot, the middle panel, the record controls and the corner buttons.
// A press anywhere outside its buttons moves the window.
import { Check, Copy, Settings } from "lucide-react";
import { motion } from "motion/react";
import { useContext, type MouseEvent } from "react";

import { pageWindow } from "../lib/pageWindow";
import type { Dictation } from "../main/dictation";
import { useView, ViewStoreContext } from "../main/viewStore";
import { BarGlow } from "./BarGlow";
import { useBarState, type BarState } from "./barState";
import { MiddlePanel } from "./MiddlePanel";
import { RecordControls } from "./RecordControls";

const dotColour: Record<BarState, string> = {
  recording: "bg-red-500 shadow-[0_0_8px_rgba(239,68,68,0.8)]",
  processing: "bg-purple-500 shadow-[0_0_8px_rgba(168,85,247,0.8)]",
  idle: "bg-blue-500 shadow-[0_0_8px_rgba(59,130,246,0.8)]",
};

function startDrag(event: MouseEvent) {
  if (event.button !== 0 || (event.target as Element).closest("button")) return;
  pageWindow.startDragging().catch((error) => console.error("Failed to drag the window:", error));
}

function CornerButtons({ dictation }: { dictation: Dictation }) {
  const view = useContext(ViewStoreContext)!;
  const lastOutput = useView((s) => s.lastOutput);
  const copied = useView((s) => s.copyStatus === "copied");
  const button =
    "flex size-6 items-center justify-center rounded-md text-gray-300 transition-colors hover:bg-white/10 hover:text-white";
  return (
    <div className="absolute top-0.5 left-0.5 z-20 flex opacity-20 transition-opacity duration-300 group-hover:opacity-100">
      <button
        type="button"
        title="Settings"
        className={button}
        onClick={() => view.setState({ showSettings: true })}
      >
        <Settings size={13} />
      </button>
      {lastOutput && (
        <button
          type="button"
          title="Copy last output"
          className={button}
          onClick={() => void dictation.copyLastOutput()}
        >
          {copied ? <Check size={13} className="text-green-400" /> : <Copy size={13} />}
        </button>
      )}
    </div>
  );
}

export function OverlayBar({ dictation }: { dictation: Dictation }) {
  const barState = useBarState();
  return (
    <motion.div
      data-testid="overlay-bar"
      initial={{ opacity: 0, y: 20, scale: 0.95 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 20, scale: 0.95 }}
      transition={{ type: "spring", stiffness: 300, damping: 25 }}
      onMouseDown={startDrag}
      className="group relative isolate flex h-full w-full cursor-move items-center gap-3 overflow-hidden rounded-2xl border border-white/8 bg-[#030303]/90 px-4 shadow-lg shadow-black/50"
    >
      <BarGlow recording={barState === "recording"} />
      <div className="pointer-events-none absolute inset-0 -z-10 bg-[radial-gradient(ellipse_at_center,rgba(168,85,247,0.10),transparent_70%)]" />
      <CornerButtons dictation={dictation} />
      <div
        data-testid="status-dot"
        data-state={barState}
        className={`size-2 shrink-0 rounded-full transition-all duration-500 ${dotColour[barState]}`}
      />
      <MiddlePanel barState={barState} dictation={dictation} />
      <RecordControls barState={barState} dictation={dictation} />
    </motion.div>
  );
}
