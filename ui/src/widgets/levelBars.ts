// The bar values of the level meter: a weight that peaks in the middle, with a little random
// movement on top so that a steady level still looks alive.
export function levelBars(level: number, barCount: number, random = Math.random): number[] {
  const half = barCount / 2;
  return Array.from({ length: barCount }, (_, i) => {
    const weight = 1 - (Math.abs(i - half) / half) * 0.5;
    const jitter = random() * 0.3;
    return Math.min(1, weight * level + jitter * level);
  });
}

export interface BarLook {
  heightPercent: number;
  opacity: number;
}

export function barLook(value: number, isActive: boolean): BarLook {
  if (!isActive) return { heightPercent: 8, opacity: 0.3 };
  return { heightPercent: Math.max(8, value * 100), opacity: 0.7 + 0.3 * value };
}
