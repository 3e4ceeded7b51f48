// How the paste reaches other applications: key presses that the X server's test extension
// sends, which need no permission on X11; checked only when the user asks. There is nothing to
// grant, so the step offers no settings to open and nothing to skip. On a Wayland login it says
// how native Wayland windows get the paste.
import { Check, Shield } from "lucide-react";

import { checkAccessibilityPermission } from "../../lib/commands";
import { primaryButton, StepHeading, StepNav } from "./StepParts";
import { WaylandPasteNote } from "./WaylandPasteNote";

export interface AccessibilityStepProps {
  granted: boolean;
  onChecked: (granted: boolean) => void;
  onBack: () => void;
  onNext: () => void;
}

export function AccessibilityStep({ granted, onChecked, onBack, onNext }: AccessibilityStepProps) {
  const check = async () => {
    try {
      onChecked(await checkAccessibilityPermission());
    } catch (error) {
      console.error("Failed to check accessibility permission:", error);
    }
  };

  return (
    <div className="flex h-full flex-col">
      <StepHeading
        icon={Shield}
        tint="green"
        title="Pasting Text"
        line="Quillwave pastes by pressing Ctrl+V for you (in terminals Ctrl+Shift+V, or Shift+Insert in xterm-like terminals). On X11 this needs no permission."
      />
      <div className="mt-8 rounded-2xl border border-white/10 bg-neutral-900/60 p-5">
        <p className="text-sm leading-relaxed text-gray-300">
          The keys go through the X server's{" "}
          <span className="font-medium text-white">XTest extension</span>, which X.Org and Xwayland
          offer. Without it, transcribed text can't be pasted automatically.
        </p>
        <WaylandPasteNote />
        <div className="mt-5 flex gap-3">
          <button
            type="button"
            onClick={() => void check()}
            className="flex-1 rounded-xl bg-green-500/15 py-2.5 text-sm font-medium text-green-400 transition-colors hover:bg-green-500/25"
          >
            Check Paste Keys
          </button>
        </div>
        {granted && (
          <div className="mt-4 flex items-center gap-2 text-sm text-green-400">
            <Check size={16} />
            Quillwave can send the paste keys
          </div>
        )}
      </div>
      <p className="mt-4 text-center text-xs text-gray-500">
        When a paste fails, the text is on the clipboard to paste by hand.
      </p>
      <StepNav
        onBack={onBack}
        next={
          <button type="button" onClick={onNext} className={primaryButton}>
            Continue
          </button>
        }
      />
    </div>
  );
}
