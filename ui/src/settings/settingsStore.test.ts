import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { core } from "../test/fakeCore";
import type { Provider } from "../lib/providers";
import { forgetStoreFiles } from "../lib/storeFile";
import { initialSettings, useSettingsStore, type SettingsState } from "./settingsStore";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

const store = () => useSettingsStore.getState();

function keychain(keys: Record<string, string | null>) {
  core.on("get_provider_api_key", ({ name }) => keys[name as string] ?? null);
}

beforeEach(() => {
  core.reset();
  forgetStoreFiles();
  useSettingsStore.setState(initialSettings);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("loadSettings", () => {
  const defaults: Partial<SettingsState> = {
    hotkey: "Ctrl+Shift+Space",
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
    isLoading: false,
  };

  const wellFormed = {
    hotkey: "Alt+D",
    language: "fr",
    polishEnabled: true,
    maxDuration: 90,
    sttMode: "realtime",
    polishPreset: "Casual",
  } as const;

  it.each<[string, Record<string, unknown> | null, Record<string, string>, Partial<SettingsState>]>(
    [
      ["a new installation takes every default", null, {}, { ...defaults, apiKey: null }],
      [
        "a new installation uses a stored Groq key",
        null,
        { groq: "gsk_1" },
        { groqApiKey: "gsk_1", apiKey: "gsk_1" },
      ],
      ["stored values are taken as they are", wellFormed, {}, wellFormed],
      [
        "Auto-detect (the empty text) reads back as English",
        { language: "" },
        {},
        { language: "en" },
      ],
      [
        "an intensity of 0 reads back as 50, a volume of 0 stays 0",
        { polishIntensity: 0, audioFeedbackVolume: 0 },
        {},
        { polishIntensity: 50, audioFeedbackVolume: 0 },
      ],
      ["a maximum duration of 0 reads back as 300", { maxDuration: 0 }, {}, { maxDuration: 300 }],
      [
        "a null volume reads back as 0.5",
        { audioFeedbackVolume: null },
        {},
        { audioFeedbackVolume: 0.5 },
      ],
      [
        "only false switches the cues off: 0",
        { audioFeedbackEnabled: 0 },
        {},
        { audioFeedbackEnabled: true },
      ],
      [
        "only false switches the cues off: null",
        { audioFeedbackEnabled: null },
        {},
        { audioFeedbackEnabled: true },
      ],
      [
        "only false switches the cues off: empty text",
        { audioFeedbackEnabled: "" },
        {},
        { audioFeedbackEnabled: true },
      ],
      [
        "false switches the cues off",
        { audioFeedbackEnabled: false },
        {},
        { audioFeedbackEnabled: false },
      ],
      [
        "the key in use is the chosen provider's",
        { apiProvider: "openai" },
        { groq: "gsk_1", openai: "sk-2" },
        { apiProvider: "openai", apiKey: "sk-2", groqApiKey: "gsk_1", openaiApiKey: "sk-2" },
      ],
      [
        "an unknown provider has no key",
        { apiProvider: "azure" },
        { groq: "gsk_1" },
        { apiProvider: "azure" as Provider, apiKey: null },
      ],
      [
        "an unreadable keychain (null) still loads",
        { apiProvider: "custom" },
        {},
        { apiKey: null, customApiKey: null, isLoading: false },
      ],
      [
        "values of another type are read as missing",
        {
          hotkey: ["Alt", "D"],
          language: 7,
          polishEnabled: "yes",
          polishIntensity: "80",
          maxDuration: {},
          apiProvider: 1,
          audioFeedbackVolume: "0.2",
          sttMode: true,
        },
        { groq: "gsk_1" },
        {
          hotkey: "Ctrl+Shift+Space",
          language: "en",
          polishEnabled: false,
          polishIntensity: 50,
          maxDuration: 300,
          apiProvider: "groq",
          apiKey: "gsk_1",
          audioFeedbackVolume: 0.5,
          sttMode: "batch",
        },
      ],
      [
        "values out of their view's range or list are read as missing",
        {
          maxDuration: -1,
          polishIntensity: 101,
          audioFeedbackVolume: 1.5,
          sttMode: "streaming",
          polishPreset: "Pirate",
          language: "xx",
        },
        {},
        {
          maxDuration: 300,
          polishIntensity: 50,
          audioFeedbackVolume: 0.5,
          sttMode: "batch",
          polishPreset: "Default (Balanced)",
          language: "en",
        },
      ],
      [
        "the ends of each range are kept",
        { maxDuration: 600, polishIntensity: 100, audioFeedbackVolume: 1 },
        {},
        { maxDuration: 600, polishIntensity: 100, audioFeedbackVolume: 1 },
      ],
      [
        "just outside the ends is read as missing",
        { maxDuration: 29, polishIntensity: -1, audioFeedbackVolume: -0.1 },
        {},
        { maxDuration: 300, polishIntensity: 50, audioFeedbackVolume: 0.5 },
      ],
    ],
  )("%s", async (_, stored, keys, expected) => {
    if (stored) Object.assign(core.file(), stored);
    keychain(keys);
    await store().loadSettings();
    expect(store()).toMatchObject(expected);
  });

  it("leaves a value it reads as missing in the file", async () => {
    keychain({});
    Object.assign(core.file(), { maxDuration: -1, sttMode: "streaming" });
    await store().loadSettings();
    expect(core.callsOf("plugin:store|set")).toEqual([]);
    expect(core.file()).toMatchObject({ maxDuration: -1, sttMode: "streaming" });
  });

  it("asks for the keys in the settings' order, then for the three provider keys", async () => {
    keychain({});
    await store().loadSettings();
    const reads = core.calls.filter((c) => c.cmd === "plugin:store|get").map((c) => c.args.key);
    expect(reads).toEqual([
      "hotkey",
      "language",
      "theme",
      "polishEnabled",
      "audioDevice",
      "polishPreset",
      "polishIntensity",
      "maxDuration",
      "startOnBoot",
      "keepHistory",
      "autoCopy",
      "apiProvider",
      "sttModel",
      "audioFeedbackEnabled",
      "audioFeedbackVolume",
      "hasCompletedOnboarding",
      "sttMode",
    ]);
    expect(core.callsOf("get_provider_api_key").map((c) => c.args.name)).toEqual([
      "groq",
      "openai",
      "custom",
    ]);
  });

  it("tells which keys were found but never shows a key", async () => {
    keychain({ groq: "gsk_secret" });
    await store().loadSettings();
    const lines = vi.mocked(console.log).mock.calls.map((args) => args.join(" "));
    expect(lines.some((line) => line.includes("groq ✓") && line.includes("openai ✗"))).toBe(true);
    expect(lines.join("\n")).not.toContain("gsk_secret");
  });

  it.each([
    ["the file cannot be opened", "plugin:store|load"],
    ["a read fails after the file has opened", "plugin:store|get"],
  ])("when %s, only isLoading changes", async (_, cmd) => {
    Object.assign(core.file(), { hotkey: "Alt+D", language: "fr" });
    core.fail(cmd, "boom");
    await store().loadSettings();
    expect(store()).toMatchObject({ ...initialSettings, isLoading: false });
    expect(console.error).toHaveBeenCalledWith("Failed to load settings:", "boom");
  });

  // The core gives up on a keyring that does not answer: the settings still load, and the keys
  // are known to be unknown rather than missing.
  it("a key the keychain does not answer for leaves the rest of the load", async () => {
    Object.assign(core.file(), { hotkey: "Alt+D", apiProvider: "openai" });
    const silent = "Couldn't access platform secure storage: the keyring does not answer";
    core.on("get_provider_api_key", ({ name }) => {
      if (name === "openai") throw silent;
      return name === "groq" ? "gsk_1" : null;
    });
    await store().loadSettings();
    expect(store()).toMatchObject({
      hotkey: "Alt+D",
      apiProvider: "openai",
      groqApiKey: "gsk_1",
      apiKey: null,
      keychainSilent: true,
      isLoading: false,
    });
    expect(console.error).toHaveBeenCalledWith("Failed to read the openai API key:", silent);

    // Read again once the keychain answers; a key that still fails keeps what was known.
    core.on("get_provider_api_key", ({ name }) => {
      if (name === "groq") throw silent;
      return name === "openai" ? "sk-2" : null;
    });
    await store().rereadSilentKeys();
    expect(store()).toMatchObject({ groqApiKey: "gsk_1", openaiApiKey: "sk-2", apiKey: "sk-2" });
    expect(store().keychainSilent).toBe(true);
    keychain({ groq: "gsk_1", openai: "sk-2" });
    await store().rereadSilentKeys();
    expect(store().keychainSilent).toBe(false);
    const reads = core.callsOf("get_provider_api_key").length;
    await store().rereadSilentKeys();
    expect(core.callsOf("get_provider_api_key")).toHaveLength(reads); // answered: not asked again
  });
});

describe("actions", () => {
  it("setSetting shows the value before it is written, then sets and saves that key", async () => {
    let storedWhenShown: unknown = "not shown";
    const stop = useSettingsStore.subscribe((state) => {
      if (state.language === "de") storedWhenShown = core.file().language;
    });
    await store().setSetting("language", "de");
    stop();
    expect(storedWhenShown).toBeUndefined();
    expect(core.file().language).toBe("de");
    expect(core.commands().slice(-2)).toEqual(["plugin:store|set", "plugin:store|save"]);
  });

  it("switching the provider switches the key in use at once", async () => {
    useSettingsStore.setState({ groqApiKey: "gsk_1", openaiApiKey: "sk-2", apiKey: "gsk_1" });
    await store().setSetting("apiProvider", "openai");
    expect(store()).toMatchObject({ apiProvider: "openai", apiKey: "sk-2" });
    await store().setSetting("apiProvider", "custom");
    expect(store().apiKey).toBeNull();
  });

  it("setSetting logs a failed write and keeps the new value; a failed open changes nothing", async () => {
    core.fail("plugin:store|save", "disk full");
    await store().setSetting("autoCopy", true);
    expect(store().autoCopy).toBe(true);
    expect(console.error).toHaveBeenCalledWith("Failed to save setting autoCopy:", "disk full");

    core.reset();
    forgetStoreFiles();
    core.fail("plugin:store|load", "no folder");
    await store().setSetting("language", "it");
    expect(store().language).not.toBe("it");
  });

  it.each([
    [
      "setStartOnBoot",
      "startOnBoot",
      () => store().setStartOnBoot(true),
      "Failed to save startOnBoot:",
    ],
    [
      "setKeepHistory",
      "keepHistory",
      () => store().setKeepHistory(true),
      "Failed to save keepHistory:",
    ],
    [
      "completeOnboarding",
      "hasCompletedOnboarding",
      () => store().completeOnboarding(),
      "Failed to save onboarding status:",
    ],
  ] as const)("%s stores true, and logs its own text on failure", async (_, key, act, text) => {
    await act();
    expect(store()[key]).toBe(true);
    expect(core.file()[key]).toBe(true);
    core.fail("plugin:store|save", "x");
    await act();
    expect(console.error).toHaveBeenCalledWith(text, "x");
  });

  it("setProviderApiKey stores the key unchanged and makes it the key in use", async () => {
    await store().setProviderApiKey("openai", " sk-typed ");
    expect(core.callsOf("set_provider_api_key")[0].args).toEqual({
      name: "openai",
      key: " sk-typed ",
    });
    expect(store()).toMatchObject({ openaiApiKey: " sk-typed ", apiKey: " sk-typed " });
  });

  it("an empty key deletes the stored key and clears both fields", async () => {
    useSettingsStore.setState({ groqApiKey: "gsk_1", apiKey: "gsk_1" });
    await store().setProviderApiKey("groq", null);
    expect(core.callsOf("set_provider_api_key")[0].args).toEqual({ name: "groq", key: "" });
    expect(store()).toMatchObject({ groqApiKey: null, apiKey: null });
  });

  it("a failed key save leaves the state, logs, and passes the error on", async () => {
    useSettingsStore.setState({ groqApiKey: "gsk_1", apiKey: "gsk_1" });
    core.fail("set_provider_api_key", "keyring locked");
    await expect(store().setProviderApiKey("groq", "gsk_2")).rejects.toBe("keyring locked");
    expect(store()).toMatchObject({ groqApiKey: "gsk_1", apiKey: "gsk_1" });
    expect(console.error).toHaveBeenCalledWith("Failed to save groq API key:", "keyring locked");
  });

  it("settings and history share one open file", async () => {
    await store().setSetting("language", "es");
    await store().setSetting("autoCopy", true);
    expect(core.callsOf("plugin:store|load")).toHaveLength(1);
  });
});
