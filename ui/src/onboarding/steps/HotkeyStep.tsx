import { Keyboard } from "lucide-react";

import { HotkeyRouteNote } from "../../widgets/HotkeyRouteNote";
import { primaryButton, StepHeading, StepNav } from "./StepParts";

const caps = ["Ctrl", "Shift", "Space"];

export function HotkeyStep({ onBack, onNext }: { onBack: () => void; onNext: () => void }) {
  return (
    <div className="flex h-full flex-col">
      <StepHeading
        icon={Keyboard}
        tint="purple"
        title="Quick Access"
        line="Use this hotkey to start recording from anywhere."
      />
      <div className="mt-10 flex items-center justify-center gap-3" data-testid="hotkey-caps">
        {caps.map((cap, i) => (
          <span key={cap} className="flex items-center gap-3">
            {i > 0 && <span className="text-lg text-gray-600">+</span>}
            <kbd className="min-w-16 rounded-xl border border-white/15 border-b-4 bg-neutral-900 px-4 py-3 text-center font-mono text-base text-white">
              {cap}
            </kbd>
          </span>
        ))}
      </div>
      <div className="mt-6 flex justify-center">
        {/* Shown, but changing the hotkey is not offered yet. */}
        <button type="button" className="text-xs text-gray-500 hover:text-gray-300">
          Customize Hotkey
        </button>
      </div>
      <div className="mx-auto mt-4 max-w-md">
        <HotkeyRouteNote />
      </div>
      <StepNav
        onBack={onBack}
        next={
          <button type="button" onClick={onNext} className={primaryButton}>
            Looks Good
          </button>
        }
      />
    </div>
  );
}
