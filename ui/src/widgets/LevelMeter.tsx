// A row of bars that follows the input level.
import { useEffect, useState } from "react";

import { createMeterMotion } from "./meterMotion";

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
  // A new level is drawn at the screen's pace, and the bars ease between draws.
  const [motion] = useState(() => createMeterMotion({ level, barCount, isActive }));
  const [looks, setLooks] = useState(motion.firstLooks);
  useEffect(
    () => motion.set({ level, barCount, isActive }, setLooks),
    [motion, level, barCount, isActive],
  );
  useEffect(() => () => motion.cancel(), [motion]);
  return (
    <div
      className="flex items-center justify-center gap-1"
      style={{ height: rowHeight }}
      data-testid="level-meter"
    >
      {looks.map(({ heightPercent, opacity }, i) => (
        <div
          key={i}
          className="w-1.5 rounded-full bg-linear-to-t from-purple-500 to-blue-500"
          style={{ height: `${heightPercent}%`, opacity }}
        />
      ))}
    </div>
  );
}
