// The API tab's key field: its text follows the chosen provider's stored key, "Save" stores
// it, and "Test Connection" asks the provider's service whether it accepts it. The two report
// apart, each on its own button: a stored key says nothing about the service accepting it.
// Held by the settings view itself, so that the Show/Hide choice survives closing the view.
import { useCallback, useEffect, useRef, useState } from "react";

import { providerInfo, providers } from "../lib/providers";
import { useSettingsStore, type SettingsState } from "./settingsStore";

export type KeyStatus = "idle" | "success" | "error";
export type SaveStatus = "idle" | "saved" | "failed";

export interface ApiKeyField {
  text: string;
  setText(text: string): void;
  shown: boolean;
  toggleShown(): void;
  // The last connection test's outcome.
  status: KeyStatus;
  testing: boolean;
  // Only a provider whose service is known can be tested, and only with a non-empty key.
  canTest: boolean;
  // Why the chosen provider's keys cannot be tested at all, for the button's tooltip.
  untestableReason: string | undefined;
  // The last save's outcome; "saved" for 2 seconds.
  saveStatus: SaveStatus;
  test(): Promise<void>;
  save(): Promise<void>;
}

const SAVED_STATUS_MS = 2000;

export const UNTESTABLE_PROVIDER = "Only Groq and OpenAI keys can be tested here";

// A provider the page does not know shows the key in use.
function storedKeyOf(state: SettingsState): string | null {
  const info = providerInfo(state.apiProvider);
  return info ? state[info.keyField] : state.apiKey;
}

const keyFieldsChanged = (a: SettingsState, b: SettingsState) =>
  a.apiProvider !== b.apiProvider ||
  a.apiKey !== b.apiKey ||
  providers.some(({ keyField }) => a[keyField] !== b[keyField]);

export function useApiKeyField(isOpen: boolean): ApiKeyField {
  const [text, setText] = useState("");
  const [shown, setShown] = useState(false);
  const [status, setStatus] = useState<KeyStatus>("idle");
  const [testing, setTesting] = useState(false);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>("idle");
  const provider = useSettingsStore((s) => s.apiProvider);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const setSaveStatusNow = useCallback((next: SaveStatus) => {
    clearTimeout(savedTimer.current);
    setSaveStatus(next);
  }, []);

  // Synced from the store's own notification rather than an effect after rendering, so that
  // the key change a save causes is always handled before the save reports its success.
  useEffect(() => {
    if (!isOpen) return;
    const sync = (state: SettingsState) => {
      setText(storedKeyOf(state) ?? "");
      setStatus("idle");
      setSaveStatusNow("idle");
    };
    sync(useSettingsStore.getState());
    return useSettingsStore.subscribe((state, previous) => {
      if (keyFieldsChanged(state, previous)) sync(state);
    });
  }, [isOpen, setSaveStatusNow]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const listing = providerInfo(provider)?.modelListing;
  const canTest = !testing && text !== "" && listing !== undefined;

  const test = async () => {
    if (!canTest || !listing) return;
    setTesting(true);
    setStatus("idle");
    try {
      const reply = await fetch(listing, {
        headers: { Authorization: `Bearer ${text}`, "Content-Type": "application/json" },
      });
      if (reply.ok) {
        setStatus("success");
      } else {
        setStatus("error");
        console.error("API Key Validation Failed:", await reply.text().catch(() => ""));
      }
    } catch (error) {
      setStatus("error");
      console.error("Network Error:", error);
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    const key = text.trim() ? text : "";
    const { apiProvider, setProviderApiKey } = useSettingsStore.getState();
    try {
      await setProviderApiKey(apiProvider, key);
    } catch (error) {
      console.error("Failed to save API key:", error);
      setSaveStatusNow("failed");
      return;
    }
    setSaveStatusNow("saved");
    savedTimer.current = setTimeout(() => setSaveStatus("idle"), SAVED_STATUS_MS);
  };

  return {
    text,
    setText,
    shown,
    toggleShown: () => setShown((value) => !value),
    status,
    testing,
    canTest,
    untestableReason: listing === undefined ? UNTESTABLE_PROVIDER : undefined,
    saveStatus,
    test,
    save,
  };
}
