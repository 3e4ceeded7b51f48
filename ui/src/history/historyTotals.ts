// The totals row of the history panel and the entries' time labels.
import type { HistoryEntry } from "./historyStore";

export function countWords(text: string): number {
  return text.split(/\s+/).filter((word) => word !== "").length;
}

// Typing at 40 words a minute against speaking at 150.
export function timeSaved(words: number): string {
  const minutes = Math.round(words / 40 - words / 150);
  return minutes < 60 ? `${minutes}m` : `${Math.round(minutes / 60)}h`;
}

export function historyTotals(entries: readonly HistoryEntry[]) {
  const words = entries.reduce((sum, entry) => sum + countWords(entry.text), 0);
  return { recordings: entries.length, words: words.toLocaleString(), timeSaved: timeSaved(words) };
}

export function timeLabel(timestamp: number, now = new Date()): string {
  const date = new Date(timestamp);
  const time: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
  if (date.toDateString() === now.toDateString()) return date.toLocaleTimeString(undefined, time);
  return date.toLocaleString(undefined, { month: "short", day: "numeric", ...time });
}
