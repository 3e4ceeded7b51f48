// A row of bars that follows the input level.
import { useMemo } from "react";

import { barLook, levelBars } from "./levelBars";
import { usePaced } from "./usePaced";

export interface LevelMeterProps {
  level: number;
  barCount?: number;
  isActive?: boolean;
  // The row's height in pixels; the bars grow up and down from its middle line.
  rowHeight?: number;
}

export function LevelMeter({
  level,
  barCount = 20,
  isActive = true,
  rowHeight = 64,
}: LevelMeterProps) {
  // A new level is drawn at the screen's pace; the bars' ease carries them between draws.
  const drawn = usePaced(level);
  // New jitter only for a new level or bar count; other redraws keep the bars where they are.
  const values = useMemo(() => levelBars(drawn, barCount), [drawn, barCount]);
  return (
    <div
      className="flex items-center justify-center gap-1"
      style={{ height: rowHeight }}
      data-testid="level-meter"
    >
      {values.map((value, i) => {
        const { heightPercent, opacity } = barLook(value, isActive);
        return (
          <div
            key={i}
            className="w-1.5 rounded-full bg-linear-to-t from-purple-500 to-blue-500 transition-[height,opacity] duration-100 ease-out"
            style={{ height: `${heightPercent}%`, opacity }}
          />
        );
      })}
    </div>
  );
}
