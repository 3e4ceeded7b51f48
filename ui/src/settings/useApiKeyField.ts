// The API tab's key field: its text follows the chosen provider's stored key, "Save" stores
// it, and "Test Connection" asks the provider's service whether it accepts it. Held by the
// settings view itself, so that the Show/Hide choice survives closing the view.
import { useCallback, useEffect, useRef, useState } from "react";

import { modelListingFor } from "../lib/providerKeys";
import { useSettingsStore, type SettingsState } from "./settingsStore";

export type KeyStatus = "idle" | "success" | "error";

export interface ApiKeyField {
  text: string;
  setText(text: string): void;
  shown: boolean;
  toggleShown(): void;
  status: KeyStatus;
  testing: boolean;
  // Only a provider whose service is known can be tested, and only with a non-empty key.
  canTest: boolean;
  test(): Promise<void>;
  save(): Promise<void>;
}

const SAVED_STATUS_MS = 2000;

function storedKeyOf(state: SettingsState): string | null {
  switch (state.apiProvider) {
    case "groq":
      return state.groqApiKey;
    case "openai":
      return state.openaiApiKey;
    case "custom":
      return state.customApiKey;
    default:
      return state.apiKey;
  }
}

const keyFieldsChanged = (a: SettingsState, b: SettingsState) =>
  a.apiProvider !== b.apiProvider ||
  a.apiKey !== b.apiKey ||
  a.groqApiKey !== b.groqApiKey ||
  a.openaiApiKey !== b.openaiApiKey ||
  a.customApiKey !== b.customApiKey;

export function useApiKeyField(isOpen: boolean): ApiKeyField {
  const [text, setText] = useState("");
  const [shown, setShown] = useState(false);
  const [status, setStatus] = useState<KeyStatus>("idle");
  const [testing, setTesting] = useState(false);
  const provider = useSettingsStore((s) => s.apiProvider);
  const resetTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const setStatusNow = useCallback((next: KeyStatus) => {
    clearTimeout(resetTimer.current);
    setStatus(next);
  }, []);

  // Synced from the store's own notification rather than an effect after rendering, so that
  // the key change a save causes is always handled before the save reports its success.
  useEffect(() => {
    if (!isOpen) return;
    const sync = (state: SettingsState) => {
      setText(storedKeyOf(state) ?? "");
      setStatusNow("idle");
    };
    sync(useSettingsStore.getState());
    return useSettingsStore.subscribe((state, previous) => {
      if (keyFieldsChanged(state, previous)) sync(state);
    });
  }, [isOpen, setStatusNow]);

  useEffect(() => () => clearTimeout(resetTimer.current), []);

  const listing = modelListingFor(provider);
  const canTest = !testing && text !== "" && listing !== undefined;

  const test = async () => {
    if (!canTest || !listing) return;
    setTesting(true);
    setStatusNow("idle");
    try {
      const reply = await fetch(listing, {
        headers: { Authorization: `Bearer ${text}`, "Content-Type": "application/json" },
      });
      if (reply.ok) {
        setStatusNow("success");
      } else {
        setStatusNow("error");
        console.error("API Key Validation Failed:", await reply.text().catch(() => ""));
      }
    } catch (error) {
      setStatusNow("error");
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
      setStatusNow("error");
      return;
    }
    setStatusNow("success");
    resetTimer.current = setTimeout(() => setStatus("idle"), SAVED_STATUS_MS);
  };

  return {
    text,
    setText,
    shown,
    toggleShown: () => setShown((value) => !value),
    status,
    testing,
    canTest,
    test,
    save,
  };
}
