// One section of a settings tab: a small upper-case label (with, at times, the value the
// control holds at its right), its control, an optional hint.
import type { ReactNode } from "react";

export interface SectionProps {
  label: string;
  hint?: string;
  value?: ReactNode;
  children: ReactNode;
}

export function Section({ label, hint, value, children }: SectionProps) {
  const heading = (
    <h3 className="text-xs font-semibold tracking-widest text-gray-500 uppercase">{label}</h3>
  );
  return (
    <section className="flex flex-col gap-3">
      {value === undefined ? (
        heading
      ) : (
        <div className="flex items-baseline justify-between">
          {heading}
          {value}
        </div>
      )}
      {children}
      {hint && <p className="text-xs text-gray-500">{hint}</p>}
    </section>
  );
}

// The look of the tabs' drop-down lists and text fields.
export const fieldClass =
  "w-full rounded-lg border border-white/10 bg-neutral-900 px-4 py-3 text-sm text-white outline-none transition-colors focus:border-blue-500/60";

// A blue or purple range control.
export function sliderClass(tint: "blue" | "purple" = "blue"): string {
  return `w-full cursor-pointer ${tint === "purple" ? "accent-purple-500" : "accent-blue-500"}`;
}
