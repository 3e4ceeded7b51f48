// The level meter's bars as the screen shows them: a new level is taken at most once per
// animation frame and at most 30 times a second, and each bar eases to its new look over 0.1 s
// with the ease-out of a CSS transition (cubic-bezier(0, 0, 0.2, 1)). The page works the ease
// out itself, at that same pace: CSS transitions would be drawn at the screen's 60 frames a
// second, each frame a repaint that a software renderer feels.
import { createFramePacer } from "./framePacer";
import { barLook, levelBars, type BarLook } from "./levelBars";

const EASE_MS = 100;

// The y of the CSS cubic-bezier(x1, y1, x2, y2) at the point whose x is `progress`.
export function cubicBezier(x1: number, y1: number, x2: number, y2: number) {
  const along = (a: number, b: number, t: number) =>
    3 * a * (1 - t) * (1 - t) * t + 3 * b * (1 - t) * t * t + t * t * t;
  return (progress: number): number => {
    if (progress <= 0) return 0;
    if (progress >= 1) return 1;
    let [low, high] = [0, 1];
    for (let i = 0; i < 32; i++) {
      const middle = (low + high) / 2;
      if (along(x1, x2, middle) < progress) low = middle;
      else high = middle;
    }
    return along(y1, y2, (low + high) / 2);
  };
}

const easeOut = cubicBezier(0, 0, 0.2, 1);

interface Tween {
  from: BarLook;
  to: BarLook;
  start: number;
}

function lookAt({ from, to, start }: Tween, now: number): BarLook {
  const eased = easeOut((now - start) / EASE_MS);
  return {
    heightPercent: from.heightPercent + (to.heightPercent - from.heightPercent) * eased,
    opacity: from.opacity + (to.opacity - from.opacity) * eased,
  };
}

const sameLook = (a: BarLook, b: BarLook) =>
  a.heightPercent === b.heightPercent && a.opacity === b.opacity;

export interface MeterInput {
  level: number;
  barCount: number;
  isActive: boolean;
}

export interface MeterMotion {
  // The looks of the first draw, at once: as with CSS, the first look is not eased into.
  readonly firstLooks: BarLook[];
  // Takes a new input; each frame drawn after it goes to `draw`.
  set(input: MeterInput, draw: (looks: BarLook[]) => void): void;
  cancel(): void;
}

export function createMeterMotion(first: MeterInput, perSecond = 30): MeterMotion {
  let latest = first;
  let taken = first;
  let draw: (looks: BarLook[]) => void = () => {};
  // New jitter only for a new level or bar count; other changes keep the bars where they are.
  let values = levelBars(first.level, first.barCount);
  const firstLooks = values.map((value) => barLook(value, first.isActive));
  let tweens: Tween[] = firstLooks.map((look) => ({ from: look, to: look, start: -Infinity }));

  const take = (input: MeterInput, now: number) => {
    if (input.level !== taken.level || input.barCount !== taken.barCount)
      values = levelBars(input.level, input.barCount);
    taken = input;
    tweens = values.map((value, i) => {
      const to = barLook(value, input.isActive);
      const tween = tweens[i];
      if (!tween) return { from: to, to, start: -Infinity }; // a new bar appears as it is
      if (sameLook(tween.to, to)) return tween;
      return { from: lookAt(tween, now), to, start: now };
    });
  };

  const onFrame = () => {
    const now = performance.now();
    if (latest !== taken) take(latest, now);
    draw(tweens.map((tween) => lookAt(tween, now)));
    if (tweens.some((tween) => now - tween.start < EASE_MS)) pacer.set(undefined);
  };
  const pacer = createFramePacer<void>(onFrame, perSecond);

  return {
    firstLooks,
    set(input, drawTo) {
      draw = drawTo;
      const same =
        input.level === latest.level &&
        input.barCount === latest.barCount &&
        input.isActive === latest.isActive;
      if (same) return;
      latest = input;
      pacer.set(undefined);
    },
    cancel: () => pacer.cancel(),
  };
}
