// The settings view's on/off control: a rounded track with a sliding knob.
export interface SwitchProps {
  checked: boolean;
  onToggle: () => void;
  label: string;
  // The track's colour while on.
  tint?: "blue" | "purple";
}

export function Switch({ checked, onToggle, label, tint = "blue" }: SwitchProps) {
  const onColour = tint === "purple" ? "bg-purple-600" : "bg-blue-600";
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onToggle}
      className={`relative h-6 w-12 shrink-0 rounded-full transition-colors duration-200 ${
        checked ? onColour : "bg-neutral-700"
      }`}
    >
      <span
        className={`absolute top-1 left-0 size-4 rounded-full bg-white shadow transition-transform duration-200 ${
          checked ? "translate-x-7" : "translate-x-1"
        }`}
      />
    </button>
  );
}
