// Hearing the microphone: a level meter and a test the user starts and stops.
import { Mic, Play, Square } from "lucide-react";

import { LevelMeter } from "../../widgets/LevelMeter";
import { primaryButton, StepHeading, StepNav } from "./StepParts";

export interface HardwareStepProps {
  isTesting: boolean;
  micLevel: number;
  onToggleTest: () => void;
  onBack: () => void;
  onNext: () => void;
}

export function HardwareStep({
  isTesting,
  micLevel,
  onToggleTest,
  onBack,
  onNext,
}: HardwareStepProps) {
  return (
    <div className="flex h-full flex-col">
      <StepHeading
        icon={Mic}
        tint="blue"
        title="Test Your Mic"
        line="Let's make sure we can hear you clearly."
      />
      <div className="mt-8 flex flex-col items-center gap-6 rounded-2xl border border-white/10 bg-neutral-900/60 p-6">
        <div className="w-full">
          <LevelMeter level={micLevel} isActive={isTesting} barCount={30} />
        </div>
        <button
          type="button"
          onClick={onToggleTest}
          className={`flex h-10 items-center gap-2 rounded-xl border px-5 text-sm font-medium transition-colors ${
            isTesting
              ? "border-red-500/30 bg-red-500/10 text-red-400 hover:bg-red-500/20"
              : "border-white/10 bg-white/5 text-white hover:bg-white/10"
          }`}
        >
          {isTesting ? <Square size={14} /> : <Play size={14} />}
          {isTesting ? "Stop Testing" : "Test Microphone"}
        </button>
      </div>
      <p className="mt-4 animate-pulse text-center text-xs text-gray-500">
        {isTesting ? "Speak now to see the levels" : "Click the button to start the test"}
      </p>
      <StepNav
        onBack={onBack}
        next={
          <button type="button" onClick={onNext} className={primaryButton}>
            Everything's Working
          </button>
        }
      />
    </div>
  );
}
