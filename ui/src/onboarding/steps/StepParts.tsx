// The pieces every onboarding step is made of: the tinted icon tile with the heading, and the
// row of Back / Next buttons at the bottom.
import type { ComponentType, ReactNode } from "react";

const tileTints = {
  blue: "bg-blue-500/15 text-blue-400",
  purple: "bg-purple-500/15 text-purple-400",
  green: "bg-green-500/15 text-green-400",
};

export interface StepHeadingProps {
  icon: ComponentType<{ size?: number }>;
  tint: keyof typeof tileTints;
  title: string;
  line: string;
}

export function StepHeading({ icon: Icon, tint, title, line }: StepHeadingProps) {
  return (
    <div className="flex flex-col items-center text-center">
      <div
        className={`mb-5 flex size-14 items-center justify-center rounded-2xl ${tileTints[tint]}`}
      >
        <Icon size={28} />
      </div>
      <h2 className="text-2xl font-bold text-white">{title}</h2>
      <p className="mt-2 text-sm text-gray-400">{line}</p>
    </div>
  );
}

export const primaryButton =
  "flex h-11 items-center justify-center gap-2 rounded-xl bg-white px-6 text-sm font-semibold text-black transition-colors hover:bg-gray-200 disabled:cursor-not-allowed disabled:opacity-40";

export interface StepNavProps {
  onBack?: () => void;
  next: ReactNode;
}

// Back at the left (when the step has one), the step's own forward button at the right.
export function StepNav({ onBack, next }: StepNavProps) {
  return (
    <div className="mt-auto flex items-center justify-between pt-6">
      {onBack ? (
        <button
          type="button"
          onClick={onBack}
          className="rounded-xl px-5 py-2.5 text-sm text-gray-400 transition-colors hover:bg-white/5 hover:text-white"
        >
          Back
        </button>
      ) : (
        <span />
      )}
      {next}
    </div>
  );
}
