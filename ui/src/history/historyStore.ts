// The history of finished dictations: the key "history" of settings.json, newest first.
// Saves and deletes run one after another, each reading the list only after the previous one
// has written it, so that no entry is lost between them.
import { openStoreFile, SETTINGS_FILE } from "../lib/storeFile";

export interface HistoryEntry {
  id: string;
  text: string;
  timestamp: number;
  duration: number;
  wasPolished: boolean;
}

export const HISTORY_LIMIT = 100;
const HISTORY_KEY = "history";

let queue: Promise<unknown> = Promise.resolve();

function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const run = queue.then(work, work);
  queue = run.catch(() => {});
  return run;
}

// A list edited by hand may hold anything; the panel and its totals rely on the entries' types.
function isEntry(value: unknown): value is HistoryEntry {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === "string" &&
    typeof entry.text === "string" &&
    typeof entry.timestamp === "number" &&
    typeof entry.duration === "number" &&
    typeof entry.wasPolished === "boolean"
  );
}

// The well-formed entries among the newest HISTORY_LIMIT of the stored list; anything but a
// list reads as empty. A list edited by hand may hold any number: what lies past the limit is
// never read, and goes with the next save.
async function readList(): Promise<HistoryEntry[]> {
  const file = await openStoreFile(SETTINGS_FILE);
  const stored = await file.get<unknown>(HISTORY_KEY, HISTORY_LIMIT);
  return Array.isArray(stored) ? stored.slice(0, HISTORY_LIMIT).filter(isEntry) : [];
}

async function writeList(list: HistoryEntry[]): Promise<void> {
  const file = await openStoreFile(SETTINGS_FILE);
  await file.set(HISTORY_KEY, list);
  await file.save();
}

export function saveToHistory(entry: Omit<HistoryEntry, "id">): Promise<void> {
  return inTurn(async () => {
    try {
      const list = [{ ...entry, id: crypto.randomUUID() }, ...(await readList())];
      await writeList(list.slice(0, HISTORY_LIMIT));
    } catch (error) {
      console.error("Failed to save to history:", error);
    }
  });
}

export function loadHistory(): Promise<HistoryEntry[]> {
  return inTurn(readList);
}

// The list as it stands after the delete; rejects when the store fails.
export function deleteHistoryEntry(id: string): Promise<HistoryEntry[]> {
  return inTurn(async () => {
    const rest = (await readList()).filter((entry) => entry.id !== id);
    await writeList(rest);
    return rest;
  });
}
