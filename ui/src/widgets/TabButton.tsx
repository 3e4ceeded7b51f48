// A square icon button of the settings view's tab column.
import type { ComponentType } from "react";

export interface TabButtonProps {
  active: boolean;
  onClick: () => void;
  /** The name a screen reader gives the icon-only button. */
  label: string;
  icon: ComponentType<{ size?: number; className?: string }>;
}

export function TabButton({ active, onClick, label, icon: Icon }: TabButtonProps) {
  return (
    <button
      type="button"
      aria-pressed={active}
      aria-label={label}
      onClick={(event) => {
        event.stopPropagation();
        console.log("TabButton clicked:", active ? "active" : "inactive");
        onClick();
      }}
      className={`pointer-events-auto relative z-10 flex size-10 items-center justify-center rounded-lg border transition-all duration-200 ${
        active
          ? "border-white/10 bg-neutral-900 text-white shadow-[0_0_15px_-3px_rgba(124,58,237,0.3)]"
          : "border-transparent text-gray-500 hover:bg-white/5 hover:text-gray-300"
      }`}
    >
      <Icon size={20} className="pointer-events-none" />
    </button>
  );
}
