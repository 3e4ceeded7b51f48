// The settings view against a fake core: what a user meets when changing settings.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Provider } from "../lib/providers";
import { reloadPage } from "../lib/reloadPage";
import { forgetStoreFiles } from "../lib/storeFile";
import { core } from "../test/fakeCore";
import { initialSettings, useSettingsStore, type SettingsState } from "./settingsStore";
import SettingsView, { type SettingsTab } from "./SettingsView";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);
vi.mock("../lib/reloadPage", () => ({ reloadPage: vi.fn() }));

const fetchMock = vi.fn<typeof fetch>();
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  core.reset();
  forgetStoreFiles();
  useSettingsStore.setState({ ...initialSettings, isLoading: false, hotkey: "Ctrl+Shift+Space" });
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
  vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.mocked(reloadPage).mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function settings(state: Partial<SettingsState>) {
  useSettingsStore.setState(state);
}

function View({ open = true, tab }: { open?: boolean; tab?: SettingsTab }) {
  return <SettingsView isOpen={open} onClose={() => {}} initialTab={tab} />;
}

async function openAt(tab?: SettingsTab) {
  const view = render(<View tab={tab} />);
  await act(async () => {});
  return view;
}

const title = () => screen.getByRole("heading", { level: 2 }).textContent;
const tabButton = (name: string) =>
  within(screen.getByRole("navigation")).getByRole("button", { name });
const keyField = () => screen.getByLabelText("API Key") as HTMLInputElement;
const testButton = () =>
  screen.getByRole("button", { name: /Test Connection|Testing|Connection (Successful|Failed)/ });
// Sets the text the way typing does, past React's own record of the field's value.
const setNativeValue = (field: HTMLInputElement, value: string) =>
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
const saveButton = () => screen.getByRole("button", { name: /^Save/ });
const click = async (element: HTMLElement) => act(async () => void fireEvent.click(element));
const type = async (element: HTMLElement, value: string) =>
  act(async () => void fireEvent.change(element, { target: { value } }));

describe("tabs", () => {
  it("remembers the tab and the Show/Hide choice across closing; initialTab wins when given", async () => {
    const { rerender } = await openAt();
    expect(title()).toBe("Audio Settings");
    await click(tabButton("API Configuration"));
    expect(title()).toBe("API Configuration");
    await click(screen.getByRole("button", { name: "Show" }));
    expect(keyField().type).toBe("text");

    rerender(<View open={false} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    rerender(<View />);
    expect(title()).toBe("API Configuration");
    expect(keyField().type).toBe("text");

    await click(tabButton("Advanced"));
    expect(title()).toBe("Advanced");
    rerender(<View open={false} />);
    rerender(<View tab="api" />);
    expect(title()).toBe("API Configuration");
    await click(tabButton("AI Polish"));
    expect(title()).toBe("AI Polish");
  });

  it("moves the window on a left press on the header strip, not on its button", async () => {
    await openAt();
    const header = screen.getByTestId("settings-header");
    fireEvent.mouseDown(header, { button: 2 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Close" }), { button: 0 });
    expect(core.callsOf("plugin:window|start_dragging")).toHaveLength(0);
    fireEvent.mouseDown(header, { button: 0 });
    expect(core.callsOf("plugin:window|start_dragging")).toHaveLength(1);
  });
});

describe("microphone test", () => {
  it.each([
    ["default", null],
    ["USB Mic", "USB Mic"],
  ])("runs on device %s while open and shows min(5x, 1)", async (device, deviceId) => {
    settings({ audioDevice: device });
    const { rerender } = await openAt();
    expect(core.callsOf("start_mic_test").map((c) => c.args)).toEqual([{ deviceId }]);
    expect(core.listening("mic-test-level")).toBe(1);
    const fill = screen.getByTestId("mic-level");
    await act(async () => core.emit("mic-test-level", 0.1));
    await vi.waitFor(() => expect(fill.style.width).toBe("50%"));
    expect(screen.getByTestId("mic-icon").getAttribute("class")).toContain("text-green-400");
    await act(async () => core.emit("mic-test-level", 0.9));
    await vi.waitFor(() => expect(fill.style.width).toBe("100%"));

    rerender(<View open={false} />);
    await act(async () => {});
    expect(core.callsOf("stop_mic_test")).toHaveLength(1);
    expect(core.listening("mic-test-level")).toBe(0);
    rerender(<View />);
    await act(async () => {});
    expect(screen.getByTestId("mic-level").style.width).toBe("0%");
  });

  it("restarts on a device change and never keeps a listener registered after its run ended", async () => {
    await openAt();
    await act(async () => settings({ audioDevice: "Headset" }));
    expect(core.commands().filter((c) => c.endsWith("mic_test"))).toEqual([
      "start_mic_test",
      "stop_mic_test",
      "start_mic_test",
    ]);
    expect(core.callsOf("start_mic_test")[1].args).toEqual({ deviceId: "Headset" });
    expect(core.listening("mic-test-level")).toBe(1);

    // Closed before the registration answered: it is undone when it arrives.
    cleanup();
    core.reset();
    const { rerender } = render(<View />);
    rerender(<View open={false} />);
    await act(async () => {});
    expect(core.listening("mic-test-level")).toBe(0);
  });

  it("keeps the view working when the test cannot start", async () => {
    core.fail("start_mic_test", "The requested device is no longer available.");
    await openAt();
    expect(errors).toHaveBeenCalledWith(
      "Failed to start mic test:",
      "The requested device is no longer available.",
    );
    expect(screen.getByTestId("mic-level").style.width).toBe("0%");
  });
});

describe("audio tab", () => {
  it("shows durations, volume and language as stored and writes what the user picks", async () => {
    settings({ maxDuration: 0, audioFeedbackVolume: 0.337 });
    await openAt();
    expect(screen.getByText("5:00")).toBeTruthy();
    const duration = screen.getByLabelText("Max Recording Duration") as HTMLInputElement;
    expect(duration.value).toBe("300");
    expect(screen.getByText("34%")).toBeTruthy();
    expect((screen.getByLabelText("Volume") as HTMLInputElement).value).toBe("34");

    await type(duration, "30");
    expect(screen.getByText("0:30")).toBeTruthy();
    await type(screen.getByLabelText("Volume"), "0");
    await type(screen.getByLabelText("Transcription Language"), "");
    await act(async () => {});
    expect(core.file()).toMatchObject({ maxDuration: 30, audioFeedbackVolume: 0, language: "" });
    expect(screen.getByRole("option", { name: "Auto-detect", selected: true })).toBeTruthy();

    await click(screen.getByRole("switch", { name: "Play sound on record start/stop" }));
    expect(core.file().audioFeedbackEnabled).toBe(false);
    expect(screen.queryByLabelText("Volume")).toBeNull();
  });
});

describe("API tab", () => {
  const keys = { groqApiKey: "gsk_stored", openaiApiKey: "sk-stored", customApiKey: null };

  it("shows the chosen provider's stored key and follows a provider switch", async () => {
    settings({ ...keys, apiKey: "gsk_stored" });
    await openAt("api");
    expect(keyField().value).toBe("gsk_stored");
    expect(screen.getByText("Learn how to get one →")).toBeTruthy();

    await type(keyField(), "gsk_edited");
    await click(screen.getByRole("button", { name: /OpenAI/ }));
    expect(keyField().value).toBe("sk-stored");
    expect(useSettingsStore.getState()).toMatchObject({
      apiProvider: "openai",
      sttModel: "whisper-1",
      apiKey: "sk-stored",
    });
    expect(screen.queryByText("Learn how to get one →")).toBeNull();
    expect((screen.getByLabelText("STT Model") as HTMLSelectElement).value).toBe("whisper-1");

    await click(screen.getByRole("button", { name: /Custom/ }));
    expect(keyField().value).toBe("");
    expect(screen.getByLabelText("STT Model").tagName).toBe("INPUT");
    await type(screen.getByLabelText("STT Model"), "whisper-large-v3");
    await act(async () => {});
    expect(core.file()).toMatchObject({ apiProvider: "custom", sttModel: "whisper-large-v3" });
  });

  it("keeps the caret where the user types in the custom model name", async () => {
    settings({ apiProvider: "custom", sttModel: "whisper-large-v3" });
    await openAt("api");
    const field = screen.getByLabelText("STT Model") as HTMLInputElement;
    field.focus();
    field.setSelectionRange(3, 3);
    // Each key as the browser delivers it: the new text with the caret after the key, then
    // the input event; the store applies it only after an await.
    for (const key of "XY") {
      const at = field.selectionStart!;
      setNativeValue(field, field.value.slice(0, at) + key + field.value.slice(at));
      field.setSelectionRange(at + 1, at + 1);
      await act(async () => void fireEvent.input(field));
    }
    expect(field.value).toBe("whiXYsper-large-v3");
    expect(field.selectionStart).toBe(5);
    expect(core.file().sttModel).toBe("whiXYsper-large-v3");

    // A change made elsewhere, with the field left, shows at once.
    field.blur();
    await click(screen.getByRole("button", { name: /OpenAI/ }));
    await click(screen.getByRole("button", { name: /Custom/ }));
    expect((screen.getByLabelText("STT Model") as HTMLInputElement).value).toBe("whisper-1");
  });

  it.each<[Provider, string, string]>([
    ["groq", "gsk_typed ", "https://api.groq.com/openai/v1/models"],
    ["groq", "sk-looks-like-openai", "https://api.groq.com/openai/v1/models"],
    ["openai", "gsk_looks-like-groq", "https://api.openai.com/v1/models"],
    ["openai", "sk-typed", "https://api.openai.com/v1/models"],
  ])(
    "with %s chosen, the key %j is tested against that provider only",
    async (provider, key, url) => {
      settings({ apiProvider: provider });
      fetchMock.mockResolvedValue(new Response("{}", { status: 200 }));
      await openAt("api");
      await type(keyField(), key);
      await click(testButton());
      expect(fetchMock).toHaveBeenCalledTimes(1);
      const [target, init] = fetchMock.mock.calls[0];
      expect(target).toBe(url);
      expect(init?.headers).toEqual({
        Authorization: `Bearer ${key}`,
        "Content-Type": "application/json",
      });
      expect(testButton().textContent).toBe("Connection Successful");
    },
  );

  it("never tests a key with the custom provider chosen, and says why; nor an empty field", async () => {
    settings({ apiProvider: "custom" });
    await openAt("api");
    await type(keyField(), "sk-for-my-own-server");
    expect((testButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.mouseEnter(testButton().parentElement!);
    expect(screen.getByRole("tooltip").textContent).toBe(
      "Only Groq and OpenAI keys can be tested here",
    );
    await click(screen.getByRole("button", { name: /Groq/ }));
    expect(keyField().value).toBe("");
    expect((testButton() as HTMLButtonElement).disabled).toBe(true);
    await type(keyField(), "   ");
    expect((testButton() as HTMLButtonElement).disabled).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("reports a refused key and an unreachable service as failures", async () => {
    await openAt("api");
    await type(keyField(), "gsk_bad");
    let answer!: (reply: Response) => void;
    fetchMock.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    await click(testButton());
    expect(testButton().textContent).toBe("Testing Connection...");
    expect((testButton() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer(new Response("Invalid API Key", { status: 401 })));
    expect(testButton().textContent).toBe("Connection Failed");
    expect(errors).toHaveBeenCalledWith("API Key Validation Failed:", "Invalid API Key");

    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await click(testButton());
    expect(testButton().textContent).toBe("Connection Failed");
    expect(errors).toHaveBeenCalledWith("Network Error:", new TypeError("Failed to fetch"));
    await type(keyField(), "gsk_other");
    await click(screen.getByRole("button", { name: /OpenAI/ }));
    expect(testButton().textContent).toBe("Test Connection");
  });

  it.each([
    ["an empty field deletes the key", "", ""],
    ["blanks only delete the key", "   ", ""],
    ["a key is stored as typed, trailing blank included", "gsk_new ", "gsk_new "],
  ])("save: %s and the Save button alone reads saved for 2 seconds", async (_, typed, stored) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    settings({ ...keys, apiKey: "gsk_stored" });
    await openAt("api");
    await type(keyField(), typed);
    await click(saveButton());
    expect(core.callsOf("set_provider_api_key").map((c) => c.args)).toEqual([
      { name: "groq", key: stored },
    ]);
    expect(useSettingsStore.getState()).toMatchObject({
      groqApiKey: stored || null,
      apiKey: stored || null,
    });
    expect(keyField().value).toBe(stored);
    expect(saveButton().textContent).toBe("Saved");
    expect(testButton().textContent).toBe("Test Connection");
    await act(() => vi.advanceTimersByTimeAsync(1900));
    expect(saveButton().textContent).toBe("Saved");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(saveButton().textContent).toBe("Save");
    expect(testButton().textContent).toBe("Test Connection");
  });

  it("a save leaves a test's outcome alone, and a test the save's", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    settings({ ...keys, apiKey: "gsk_stored" });
    fetchMock.mockResolvedValue(new Response("{}", { status: 200 }));
    await openAt("api");
    await click(testButton());
    await click(saveButton());
    expect(testButton().textContent).toBe("Connection Successful");
    expect(saveButton().textContent).toBe("Saved");
    await click(testButton());
    expect(saveButton().textContent).toBe("Saved");
    await act(() => vi.advanceTimersByTimeAsync(2100));
    expect(testButton().textContent).toBe("Connection Successful");
  });

  it("keeps the stored key when the keychain refuses a save", async () => {
    settings({ ...keys, apiKey: "gsk_stored" });
    core.fail("set_provider_api_key", "Cannot create an item in a locked collection");
    await openAt("api");
    await type(keyField(), "gsk_new");
    await click(saveButton());
    expect(saveButton().textContent).toBe("Save Failed");
    expect(testButton().textContent).toBe("Test Connection");
    expect(errors).toHaveBeenCalledWith(
      "Failed to save API key:",
      "Cannot create an item in a locked collection",
    );
    expect(useSettingsStore.getState().groqApiKey).toBe("gsk_stored");
    expect(keyField().value).toBe("gsk_new");
  });

  it("opens the key guide above the view and closes it again", async () => {
    await openAt("api");
    await click(screen.getByText("Learn how to get one →"));
    expect(screen.getByText("Get API Key")).toBeTruthy();
    await click(screen.getByRole("button", { name: /I have my key/ }));
    expect(screen.queryByText("Get API Key")).toBeNull();
  });

  it("switches realtime transcription", async () => {
    await openAt("api");
    await click(screen.getByRole("switch", { name: "Real-time Transcription" }));
    expect(useSettingsStore.getState().sttMode).toBe("realtime");
    await click(screen.getByRole("switch", { name: "Real-time Transcription" }));
    expect(core.file().sttMode).toBe("batch");
  });
});

describe("polish tab", () => {
  it("is dimmed and inert while polishing is off, usable at once when switched on", async () => {
    settings({ polishPreset: "Flowery" });
    await openAt("api");
    await click(tabButton("AI Polish"));
    expect(screen.getByTestId("polish-options").className).toContain("pointer-events-none");
    expect(
      screen
        .getAllByRole("button", { pressed: true })
        .filter((b) => b.closest("[data-testid=polish-options]")),
    ).toEqual([]);

    await click(screen.getByRole("switch", { name: "AI Polish" }));
    expect(screen.getByTestId("polish-options").className).not.toContain("pointer-events-none");
    await click(screen.getByRole("button", { name: "Professional" }));
    expect(screen.getByRole("button", { name: "Professional" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    await type(screen.getByLabelText("Refinement Intensity"), "0");
    await act(async () => {});
    // One label, the value at its right.
    expect(screen.getAllByText("Refinement Intensity")).toHaveLength(1);
    expect(
      screen.getByRole("heading", { name: "Refinement Intensity" }).parentElement!.textContent,
    ).toBe("Refinement Intensity0%");
    expect(core.file()).toMatchObject({
      polishEnabled: true,
      polishPreset: "Professional",
      polishIntensity: 0,
    });

    fireEvent.mouseEnter(screen.getByRole("button", { name: "Default (Balanced)" }).parentElement!);
    expect(screen.getByRole("tooltip").textContent).toBe("Apply Default style");
  });
});

describe("advanced tab", () => {
  it("switches the login item first and stores the setting only when that worked", async () => {
    await openAt();
    await click(tabButton("Advanced"));
    const launch = () => screen.getByRole("switch", { name: "Launch at Login" });

    core.fail("plugin:autostart|enable", "Permission denied");
    await click(launch());
    expect(errors).toHaveBeenCalledWith("Failed to toggle autostart:", "Permission denied");
    expect(launch().getAttribute("aria-checked")).toBe("false");
    expect(core.file().startOnBoot).toBeUndefined();

    core.on("plugin:autostart|enable", () => null);
    await click(launch());
    expect(launch().getAttribute("aria-checked")).toBe("true");
    await click(launch());
    const order = core.calls.map((c) =>
      c.cmd === "plugin:store|set" ? `set ${c.args.key}=${c.args.value}` : c.cmd,
    );
    expect(order.filter((c) => c.includes("autostart") || c.startsWith("set "))).toEqual([
      "plugin:autostart|enable",
      "plugin:autostart|enable",
      "set startOnBoot=true",
      "plugin:autostart|disable",
      "set startOnBoot=false",
    ]);
  });

  it("switches history and auto-copy", async () => {
    await openAt();
    await click(tabButton("Advanced"));
    await click(screen.getByRole("switch", { name: "Keep History" }));
    await click(screen.getByRole("switch", { name: "Auto-Copy to Clipboard" }));
    expect(core.file()).toMatchObject({ keepHistory: true, autoCopy: true });
  });
});

describe("Clear All Data", () => {
  async function openDialog() {
    await openAt();
    await click(tabButton("Advanced"));
    await click(screen.getByRole("button", { name: "Clear All Data" }));
    return screen.getByRole("dialog", { name: "Clear All Data?" });
  }

  it("empties and saves both files, leaves the keychain alone and reloads the page", async () => {
    Object.assign(core.file(), {
      hasCompletedOnboarding: true,
      history: [{ id: "1", text: "hi" }],
    });
    Object.assign(core.file("history.json"), { old: true });
    await openDialog();
    core.calls = [];
    await click(screen.getByRole("button", { name: "Clear All" }));
    expect(core.coreCommands().map((c) => c.cmd)).toEqual(["stop_mic_test"]); // no keychain command
    expect(
      core.calls
        .filter((c) => c.cmd.startsWith("plugin:store|") && c.cmd !== "plugin:store|load")
        .map((c) => c.cmd),
    ).toEqual([
      "plugin:store|clear",
      "plugin:store|save",
      "plugin:store|clear",
      "plugin:store|save",
    ]);
    expect(core.file()).toEqual({});
    expect(core.file("history.json")).toEqual({});
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog", { name: "Clear All Data?" })).toBeNull();
  });

  it("stops the microphone test before the page reloads, whose new page would not know of it", async () => {
    await openDialog();
    expect(core.callsOf("start_mic_test")).toHaveLength(1);
    let stoppedBeforeReload: number | undefined;
    vi.mocked(reloadPage).mockImplementation(() => {
      stoppedBeforeReload = core.callsOf("stop_mic_test").length;
    });
    await click(screen.getByRole("button", { name: "Clear All" }));
    await vi.waitFor(() => expect(reloadPage).toHaveBeenCalledTimes(1));
    expect(stoppedBeforeReload).toBe(1);
  });

  it("stops at a failed step and reloads all the same", async () => {
    await openDialog();
    core.fail("plugin:store|clear", "store is gone");
    await click(screen.getByRole("button", { name: "Clear All" }));
    expect(errors).toHaveBeenCalledWith("Failed to clear data:", "store is gone");
    expect(core.callsOf("plugin:store|save")).toHaveLength(0);
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it("closes on Cancel and on the backdrop, not on a click inside the box", async () => {
    const dialog = await openDialog();
    await click(dialog);
    expect(screen.getByRole("dialog", { name: "Clear All Data?" })).toBeTruthy();
    await click(screen.getByTestId("clear-backdrop"));
    await vi.waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "Clear All Data?" })).toBeNull(),
    );
    await click(screen.getByRole("button", { name: "Clear All Data" }));
    await click(screen.getByRole("button", { name: "Cancel" }));
    await vi.waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "Clear All Data?" })).toBeNull(),
    );
    expect(core.callsOf("plugin:store|clear")).toHaveLength(0);
    expect(reloadPage).not.toHaveBeenCalled();
  });
});
