// The user's settings, the three provider keys and the key in use: one page-wide store.
// Settings live in settings.json (one key written and saved at a time); keys live in the
// system's keychain, reached through the core.
import { create } from "zustand";

import * as core from "../lib/commands";
import { providerInfo, providers, type Provider, type ProviderKeyField } from "../lib/providers";
import { openStoreFile, SETTINGS_FILE } from "../lib/storeFile";
import {
  languages,
  maxDurationRange,
  polishIntensityRange,
  presets,
  sttModes,
  volumeRange,
} from "./choices";

export interface AppSettings {
  hotkey: string;
  language: string;
  theme: string;
  polishEnabled: boolean;
  audioDevice: string;
  polishPreset: string;
  polishIntensity: number;
  maxDuration: number;
  startOnBoot: boolean;
  keepHistory: boolean;
  autoCopy: boolean;
  // One of the page's providers, or, from a settings file, a name it does not know (see
  // providerInfo), which has no key.
  apiProvider: Provider;
  sttModel: string;
  audioFeedbackEnabled: boolean;
  audioFeedbackVolume: number;
  hasCompletedOnboarding: boolean;
  sttMode: string;
}

export type SettingKey = keyof AppSettings;

export type ProviderKeys = Record<ProviderKeyField, string | null>;

export interface SettingsState extends AppSettings, ProviderKeys {
  apiKey: string | null;
  isLoading: boolean;
  // A key read found the keychain not answering (a hung keyring): the keys it holds are
  // unknown, not missing.
  keychainSilent: boolean;
}

export interface SettingsActions {
  loadSettings(): Promise<void>;
  // Reads the keys again after the keychain did not answer; nothing when it did.
  rereadSilentKeys(): Promise<void>;
  setSetting<K extends SettingKey>(key: K, value: AppSettings[K]): Promise<void>;
  setProviderApiKey(provider: Provider, key: string | null): Promise<void>;
  setStartOnBoot(value: boolean): Promise<void>;
  setKeepHistory(value: boolean): Promise<void>;
  completeOnboarding(): Promise<void>;
}

export type SettingsStore = SettingsState & SettingsActions;

export const initialSettings: SettingsState = {
  apiKey: null,
  groqApiKey: null,
  openaiApiKey: null,
  customApiKey: null,
  isLoading: true,
  keychainSilent: false,
  hotkey: "Ctrl+Space",
  language: "en",
  theme: "dark",
  polishEnabled: false,
  audioDevice: "default",
  polishPreset: "Default (Balanced)",
  polishIntensity: 50,
  maxDuration: 300,
  startOnBoot: false,
  keepHistory: false,
  autoCopy: false,
  apiProvider: "groq",
  sttModel: "whisper-large-v3-turbo",
  audioFeedbackEnabled: true,
  audioFeedbackVolume: 0.5,
  hasCompletedOnboarding: false,
  sttMode: "batch",
};

// What each stored value becomes after loading: the stored value when it is truthy, else the
// default; two keys differ. A value of another type than the default's, or one the views do not
// offer (a number out of its slider's range, a choice not in its list), from a file edited by
// hand, is read as missing: the views and the dictation rely on them. The file keeps it until
// the user changes the setting.
const or =
  <T extends string | number | boolean>(fallback: T) =>
  (stored: unknown): T =>
    typeof stored === typeof fallback && stored ? (stored as T) : fallback;

const oneOf = (choices: readonly string[], fallback: string) => (stored: unknown) => {
  const value = or(fallback)(stored);
  return choices.includes(value) ? value : fallback;
};

const within = (range: { min: number; max: number }, fallback: number) => (stored: unknown) => {
  const value = or(fallback)(stored);
  return value >= range.min && value <= range.max ? value : fallback;
};

const loadRules: { [K in SettingKey]: (stored: unknown) => AppSettings[K] } = {
  hotkey: or("Ctrl+Shift+Space"),
  language: oneOf(
    languages.map(([code]) => code),
    "en",
  ),
  theme: or("dark"),
  polishEnabled: or(false),
  audioDevice: or("default"),
  polishPreset: oneOf(presets, "Default (Balanced)"),
  polishIntensity: within(polishIntensityRange, 50),
  maxDuration: within(maxDurationRange, 300),
  startOnBoot: or(false),
  keepHistory: or(false),
  autoCopy: or(false),
  apiProvider: or("groq"),
  sttModel: or("whisper-large-v3-turbo"),
  // Sound stays on unless switched off explicitly; a stored volume of 0 stays 0.
  audioFeedbackEnabled: (stored) => stored !== false,
  audioFeedbackVolume: (stored) =>
    typeof stored === "number" && stored >= volumeRange.min && stored <= volumeRange.max
      ? stored
      : 0.5,
  hasCompletedOnboarding: or(false),
  sttMode: oneOf(sttModes, "batch"),
};

const settingKeys = Object.keys(loadRules) as SettingKey[];

// The key in use is always the stored key of the chosen provider.
export function activeKey(provider: string, keys: ProviderKeys): string | null {
  const info = providerInfo(provider);
  return info ? keys[info.keyField] : null;
}

const noKeys: ProviderKeys = { groqApiKey: null, openaiApiKey: null, customApiKey: null };

// The three provider keys asked for at once, in the providers' order; the core reads them one
// at a time in that order.
const askProviderKeys = () => providers.map(({ provider }) => core.getProviderApiKey(provider));

// The three provider keys from the keychain. A read that fails (the core gives up on a keychain
// that does not answer) keeps what was known of that key, and the others are read all the same.
async function readProviderKeys(
  known: ProviderKeys,
  reads = askProviderKeys(),
): Promise<{ keys: ProviderKeys; keychainSilent: boolean }> {
  const keys: ProviderKeys = { ...known };
  let keychainSilent = false;
  for (const [index, { provider, keyField }] of providers.entries()) {
    try {
      keys[keyField] = await reads[index];
    } catch (error) {
      console.error(`Failed to read the ${provider} API key:`, error);
      keychainSilent = true;
    }
  }
  console.log(
    "[DEBUG] Provider keys found:",
    providers.map((info) => `${info.provider} ${keys[info.keyField] ? "✓" : "✗"}`).join(", "),
  );
  return { keys, keychainSilent };
}

async function saveOne(key: SettingKey, value: unknown, apply: () => void): Promise<void> {
  const file = await openStoreFile(SETTINGS_FILE);
  apply(); // every view shows the new value before the file is written
  await file.set(key, value);
  await file.save();
}

export const useSettingsStore = create<SettingsStore>()((set) => ({
  ...initialSettings,

  async loadSettings() {
    try {
      const file = await openStoreFile(SETTINGS_FILE);
      // Every read is asked for at once, the settings' in their order and then the three
      // provider keys, and the answers are taken in that order: the core gets the calls in the
      // same order, a setting that fails to read still ends the load there, and the start does
      // not wait for a round trip to the core per read.
      const reads = settingKeys.map((key) => file.get(key));
      const keyReads = askProviderKeys();
      for (const read of [...reads, ...keyReads]) read.catch(() => {}); // each is awaited below
      const stored: Partial<Record<SettingKey, unknown>> = {};
      for (const [index, key] of settingKeys.entries()) stored[key] = await reads[index];
      const { keys, keychainSilent } = await readProviderKeys(noKeys, keyReads);
      const settings = Object.fromEntries(
        settingKeys.map((key) => [key, loadRules[key](stored[key])]),
      ) as unknown as AppSettings;
      set({
        ...settings,
        ...keys,
        apiKey: activeKey(settings.apiProvider, keys),
        keychainSilent,
        isLoading: false,
      });
    } catch (error) {
      console.error("Failed to load settings:", error);
      set({ isLoading: false });
    }
  },

  async rereadSilentKeys() {
    const { keychainSilent: silent, groqApiKey, openaiApiKey, customApiKey } = currentSettings();
    if (!silent) return;
    const { keys, keychainSilent } = await readProviderKeys({
      groqApiKey,
      openaiApiKey,
      customApiKey,
    });
    set((state) => ({ ...keys, apiKey: activeKey(state.apiProvider, keys), keychainSilent }));
  },

  async setSetting(key, value) {
    try {
      await saveOne(key, value, () =>
        set((state) =>
          key === "apiProvider"
            ? { apiProvider: value as Provider, apiKey: activeKey(value as Provider, state) }
            : ({ [key]: value } as Partial<SettingsState>),
        ),
      );
    } catch (error) {
      console.error(`Failed to save setting ${key}:`, error);
    }
  },

  async setProviderApiKey(provider, key) {
    try {
      await core.setProviderApiKey(provider, key ?? "");
    } catch (error) {
      console.error(`Failed to save ${provider} API key:`, error);
      throw error;
    }
    const info = providerInfo(provider);
    if (!info) return;
    const value = key ? key : null;
    set({ [info.keyField]: value, apiKey: value } as Partial<SettingsState>);
  },

  async setStartOnBoot(value) {
    try {
      await saveOne("startOnBoot", value, () => set({ startOnBoot: value }));
    } catch (error) {
      console.error("Failed to save startOnBoot:", error);
    }
  },

  async setKeepHistory(value) {
    try {
      await saveOne("keepHistory", value, () => set({ keepHistory: value }));
    } catch (error) {
      console.error("Failed to save keepHistory:", error);
    }
  },

  async completeOnboarding() {
    try {
      await saveOne("hasCompletedOnboarding", true, () => set({ hasCompletedOnboarding: true }));
    } catch (error) {
      console.error("Failed to save onboarding status:", error);
    }
  },
}));

// Settings as they stand right now, for handlers that run outside a render.
export const currentSettings = (): SettingsStore => useSettingsStore.getState();

// Resolves once the first loadSettings has finished, whether it succeeded or failed.
export function settingsLoaded(): Promise<void> {
  if (!currentSettings().isLoading) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useSettingsStore.subscribe(({ isLoading }) => {
      if (isLoading) return;
      stop();
      resolve();
    });
  });
}
