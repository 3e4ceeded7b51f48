// A one-line field for an API key, its characters hidden unless shown, with a small Show/Hide
// button inside it; in the settings' API tab and in the first run's API step.
import { fieldClass } from "./Section";

export type KeyInputPlace = "settings" | "onboarding";

const looks: Record<KeyInputPlace, { frame: string; field: string; toggle: string }> = {
  settings: {
    frame: "relative flex-1",
    field: `${fieldClass} pr-16 font-mono`,
    toggle: "text-[10px] font-semibold tracking-wider uppercase",
  },
  onboarding: {
    frame: "relative",
    field:
      "w-full rounded-xl border border-white/10 bg-neutral-900 py-3 pr-16 pl-4 font-mono text-sm text-white outline-none focus:border-blue-500/60",
    toggle: "text-xs font-medium",
  },
};

export interface KeyInputProps {
  place: KeyInputPlace;
  value: string;
  onChange: (text: string) => void;
  shown: boolean;
  onToggleShown: () => void;
  placeholder: string;
  // Named either by a label of its own (id) or by aria-label.
  id?: string;
  "aria-label"?: string;
}

export function KeyInput({
  place,
  value,
  onChange,
  shown,
  onToggleShown,
  ...field
}: KeyInputProps) {
  const look = looks[place];
  return (
    <div className={look.frame}>
      <input
        {...field}
        type={shown ? "text" : "password"}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        autoComplete="off"
        spellCheck={false}
        className={look.field}
      />
      <button
        type="button"
        onClick={onToggleShown}
        className={`absolute top-1/2 right-3 -translate-y-1/2 text-gray-400 hover:text-white ${look.toggle}`}
      >
        {shown ? "Hide" : "Show"}
      </button>
    </div>
  );
}
