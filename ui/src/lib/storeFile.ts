// A JSON key-value file of the store plugin. Each path is opened once per page life; the
// settings and the history share the handle of "settings.json", so they never overwrite
// each other.
import { invoke } from "./bridge";

export interface StoreFile {
  // The stored value, or undefined when the key does not exist; with `first`, a list comes
  // with at most its first `first` items.
  get<T>(key: string, first?: number): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
  clear(): Promise<void>;
}

function storeFile(rid: number): StoreFile {
  return {
    async get<T>(key: string, first?: number) {
      const args = first === undefined ? { rid, key } : { rid, key, first };
      const [value, exists] = await invoke<[T, boolean]>("plugin:store|get", args);
      return exists ? value : undefined;
    },
    async set(key, value) {
      await invoke("plugin:store|set", { rid, key, value });
    },
    async save() {
      await invoke("plugin:store|save", { rid });
    },
    async clear() {
      await invoke("plugin:store|clear", { rid });
    },
  };
}

const opened = new Map<string, Promise<StoreFile>>();

export function openStoreFile(path: string): Promise<StoreFile> {
  let file = opened.get(path);
  if (!file) {
    file = invoke<number>("plugin:store|load", { path }).then(storeFile);
    opened.set(path, file);
    // Only a handle that was got is kept: a failed open is tried again by the next action.
    file.catch(() => opened.delete(path));
  }
  return file;
}

export const SETTINGS_FILE = "settings.json";

// Forgets every handle, as a page reload does (tests only).
export function forgetStoreFiles(): void {
  opened.clear();
}
