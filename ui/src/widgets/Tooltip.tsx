// A hover label for a control; the bubble never takes the pointer itself.
import { AnimatePresence, motion } from "motion/react";
import { useState, type ReactNode } from "react";

export type TooltipSide = "top" | "bottom" | "left" | "right";

export interface TooltipProps {
  content: string;
  children: ReactNode;
  side?: TooltipSide;
  delay?: number;
}

const bubblePlace: Record<TooltipSide, string> = {
  top: "bottom-full left-1/2 mb-2 -translate-x-1/2",
  bottom: "top-full left-1/2 mt-2 -translate-x-1/2",
  left: "right-full top-1/2 mr-2 -translate-y-1/2",
  right: "left-full top-1/2 ml-2 -translate-y-1/2",
};

// The mark sits on the edge that faces the element, its outer sides bordered.
const markPlace: Record<TooltipSide, string> = {
  top: "-bottom-1 left-1/2 -translate-x-1/2 border-r border-b",
  bottom: "-top-1 left-1/2 -translate-x-1/2 border-l border-t",
  left: "-right-1 top-1/2 -translate-y-1/2 border-t border-r",
  right: "-left-1 top-1/2 -translate-y-1/2 border-b border-l",
};

// Where the bubble comes from: a few pixels towards the element.
const entryOffset: Record<TooltipSide, { x?: number; y?: number }> = {
  top: { y: 5 },
  bottom: { y: -5 },
  left: { x: 5 },
  right: { x: -5 },
};

export function Tooltip({ content, children, side = "top", delay = 0.2 }: TooltipProps) {
  const [visible, setVisible] = useState(false);
  const transition = { duration: 0.15, delay };
  return (
    <div
      className="relative flex items-center justify-center"
      onMouseEnter={() => setVisible(true)}
      onMouseLeave={() => setVisible(false)}
    >
      {children}
      <AnimatePresence>
        {visible && (
          <motion.div
            role="tooltip"
            initial={{ opacity: 0, scale: 0.9, ...entryOffset[side] }}
            animate={{ opacity: 1, scale: 1, x: 0, y: 0, transition }}
            exit={{ opacity: 0, scale: 0.9, transition }}
            className={`pointer-events-none absolute z-50 rounded-lg border border-white/10 bg-neutral-950 px-3 py-1.5 text-xs font-medium whitespace-nowrap text-gray-200 shadow-xl ${bubblePlace[side]}`}
          >
            {content}
            <div
              className={`absolute size-2 rotate-45 border-white/10 bg-neutral-950 ${markPlace[side]}`}
            />
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
