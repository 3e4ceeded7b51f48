// Elapsed seconds as minutes and seconds, each at least two digits: 01:05, 10:00, 100:00.
export function formatElapsed(totalSeconds: number): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(totalSeconds / 60))}:${pad(totalSeconds % 60)}`;
}
