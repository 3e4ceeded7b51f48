import { Zap } from "lucide-react";

import { useSettingsStore } from "../../settings/settingsStore";
import { primaryButton } from "./StepParts";

export function FinishStep() {
  const completeOnboarding = useSettingsStore((s) => s.completeOnboarding);
  return (
    <div className="flex h-full flex-col items-center justify-center text-center">
      <Zap
        size={72}
        className="mb-6 fill-yellow-400/20 text-yellow-400 drop-shadow-[0_0_24px_rgba(250,204,21,0.5)]"
      />
      <h2 className="text-3xl font-bold text-white">You're All Set!</h2>
      <p className="mt-3 text-sm text-gray-400">
        Quillwave is ready. Press{" "}
        <span className="rounded-md bg-white/10 px-1.5 py-0.5 font-mono text-white">
          Ctrl+Shift+Space
        </span>{" "}
        anytime to start dictating.
      </p>
      <button
        type="button"
        onClick={() => void completeOnboarding()}
        className={`${primaryButton} mt-10`}
      >
        Start Using Quillwave
      </button>
    </div>
  );
}
