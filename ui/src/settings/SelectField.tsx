// A drop-down list in the look of the tabs' fields. The engine's own look of the control is
// switched off, since it draws a light box under the field's white text, and a chevron marks
// the box as a list.
import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";

import { fieldClass } from "./Section";

export function SelectField({ className = "", ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <div className="relative">
      <select
        {...props}
        className={`${fieldClass} cursor-pointer appearance-none pr-10 ${className}`}
      />
      <ChevronDown
        size={16}
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-4 -translate-y-1/2 text-gray-400"
      />
    </div>
  );
}
