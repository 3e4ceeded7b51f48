// The first-run guide against a fake core.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Provider } from "../lib/providers";
import { forgetStoreFiles } from "../lib/storeFile";
import { initialSettings, useSettingsStore } from "../settings/settingsStore";
import { core } from "../test/fakeCore";
import OnboardingView from "./OnboardingView";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  core.reset();
  forgetStoreFiles();
  useSettingsStore.setState({ ...initialSettings, isLoading: false });
  vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const press = async (name: string | RegExp) =>
  act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const stepShown = () => document.querySelector("[data-step]")?.getAttribute("data-step");
const progress = () => screen.getByRole("progressbar").getAttribute("aria-valuenow");
const keyField = () => screen.getByLabelText("API Key") as HTMLInputElement;
const connect = () =>
  screen.getByRole("button", { name: "Connect & Continue" }) as HTMLButtonElement;

async function startAt(step: "welcome" | "api" | "hardware" | "accessibility") {
  render(<OnboardingView />);
  await act(async () => {});
  const path = {
    welcome: [],
    api: ["Get Started"],
    hardware: ["Get Started", "Connect & Continue"],
    accessibility: ["Get Started", "Connect & Continue", "Everything's Working", "Looks Good"],
  }[step];
  // Past the api step with the custom provider, which needs no key.
  if (path.length > 1) useSettingsStore.setState({ apiProvider: "custom" });
  for (const button of path) {
    await vi.waitFor(() => screen.getByRole("button", { name: button }));
    await press(button);
  }
  await vi.waitFor(() => expect(stepShown()).toBe(step));
}

describe("api step", () => {
  it.each<[Provider, string, string]>([
    ["groq", "gsk_...", "How to get one →"],
    ["openai", "sk-...", "Get one from OpenAI"],
  ])(
    "with %s, Connect & Continue needs 5 typed characters",
    async (provider, placeholder, help) => {
      useSettingsStore.setState({ apiProvider: provider });
      await startAt("api");
      expect(keyField().placeholder).toBe(placeholder);
      expect(screen.getByText(help)).toBeTruthy();
      fireEvent.change(keyField(), { target: { value: "abcd" } });
      expect(connect().disabled).toBe(true);
      fireEvent.change(keyField(), { target: { value: "abcde" } });
      expect(connect().disabled).toBe(false);
    },
  );

  it("saves a typed key as typed for the chosen provider, then moves on", async () => {
    await startAt("api");
    fireEvent.change(keyField(), { target: { value: " gsk_new " } });
    await press("Connect & Continue");
    expect(core.callsOf("set_provider_api_key").map((c) => c.args)).toEqual([
      { name: "groq", key: " gsk_new " },
    ]);
    expect(useSettingsStore.getState().apiKey).toBe(" gsk_new ");
    await vi.waitFor(() => expect(stepShown()).toBe("hardware"));
  });

  it.each<[string, Provider, string]>([
    ["five spaces", "groq", "     "],
    ["the custom provider with an empty field", "custom", ""],
  ])("%s: moves on without saving", async (_, provider, typed) => {
    useSettingsStore.setState({ apiProvider: provider });
    await startAt("api");
    fireEvent.change(keyField(), { target: { value: typed } });
    expect(connect().disabled).toBe(false);
    await press("Connect & Continue");
    await vi.waitFor(() => expect(stepShown()).toBe("hardware"));
    expect(core.callsOf("set_provider_api_key")).toEqual([]);
  });

  it("stays on the step when the key cannot be saved", async () => {
    core.fail("set_provider_api_key", "Cannot create an item in a locked collection");
    await startAt("api");
    fireEvent.change(keyField(), { target: { value: "gsk_12345" } });
    await press("Connect & Continue");
    await act(async () => {});
    expect(stepShown()).toBe("api");
  });

  it("stores provider and model at once when a provider is picked", async () => {
    await startAt("api");
    await press(/Custom/);
    expect(core.file()).toMatchObject({ apiProvider: "custom", sttModel: "whisper" });
    expect(keyField().placeholder).toBe("API key (if required)");
    expect(screen.getByText(/Configure your local endpoint in Settings later\./)).toBeTruthy();
    await press(/OpenAI/);
    expect(core.file()).toMatchObject({ apiProvider: "openai", sttModel: "whisper-1" });
    await press(/Groq/);
    expect(useSettingsStore.getState()).toMatchObject({
      apiProvider: "groq",
      sttModel: "whisper-large-v3-turbo",
    });
  });

  it("opens the key guide for Groq", async () => {
    await startAt("api");
    await press("How to get one →");
    expect(screen.getByText("Get API Key")).toBeTruthy();
    await press("Close");
    expect(screen.queryByText("Get API Key")).toBeNull();
  });
});

describe("hardware step", () => {
  const bars = () => [...screen.getByTestId("level-meter").children] as HTMLElement[];

  it("tests the microphone on request and stops the test when the step is left", async () => {
    useSettingsStore.setState({ audioDevice: "USB Mic" });
    await startAt("hardware");
    expect(bars()).toHaveLength(30);
    expect(core.listening("mic-test-level")).toBe(1);
    await act(async () => core.emit("mic-test-level", 0.9));
    expect(bars().every((b) => b.style.opacity === "0.3")).toBe(true); // ignored: no test runs

    await press("Test Microphone");
    expect(core.callsOf("start_mic_test").map((c) => c.args)).toEqual([{ deviceId: "USB Mic" }]);
    expect(screen.getByText("Speak now to see the levels")).toBeTruthy();
    await act(async () => core.emit("mic-test-level", 1));
    await vi.waitFor(() => expect(bars().some((b) => b.style.height === "100%")).toBe(true));

    await press("Everything's Working");
    await vi.waitFor(() => expect(stepShown()).toBe("hotkey"));
    expect(core.callsOf("stop_mic_test")).toHaveLength(1);
    expect(screen.getByTestId("hotkey-caps").textContent).toBe("Ctrl+Shift+Space");
    await press("Back");
    await vi.waitFor(() => expect(stepShown()).toBe("hardware"));
    expect(screen.getByRole("button", { name: "Test Microphone" })).toBeTruthy();
    expect(bars().every((b) => b.style.height === "8%")).toBe(true);
  });

  it("logs a failed start and leaves the test off", async () => {
    core.fail("start_mic_test", "no input device");
    await startAt("hardware");
    await press("Test Microphone");
    expect(errors).toHaveBeenCalledWith("Failed to toggle mic test:", "no input device");
    expect(screen.getByRole("button", { name: "Test Microphone" })).toBeTruthy();
  });

  it("stops a running test and its listener when the view goes away", async () => {
    await startAt("hardware");
    await press("Test Microphone");
    core.calls = [];
    cleanup();
    await act(async () => {});
    expect(core.commands()).toEqual(["stop_mic_test"]);
    expect(core.listening("mic-test-level")).toBe(0);
  });
});

describe("accessibility step", () => {
  // On X11 the paste needs no permission: the step says what it does and sends nobody to a
  // settings page that is not there.
  it("tells what the paste does on this desktop", async () => {
    await startAt("accessibility");
    const text = document.body.textContent ?? "";
    expect(text).toContain("Ctrl+V");
    expect(text).toContain("Ctrl+Shift+V, or Shift+Insert in xterm-like terminals");
    expect(text).toContain("XTest extension");
    expect(text).toContain("the text is on the clipboard to paste by hand");
    expect(text).not.toMatch(/macOS|System Settings|Privacy & Security/);
  });

  it("offers no settings to open and nothing to skip: there is no permission to grant", async () => {
    await startAt("accessibility");
    expect(screen.queryByRole("button", { name: /Settings/ })).toBeNull();
    expect(screen.queryByRole("button", { name: "Skip for Now" })).toBeNull();
    expect(screen.getByRole("button", { name: "Continue" })).toBeTruthy();
  });

  it("asks only on Check Paste Keys, and keeps the answer when going back and forth", async () => {
    await startAt("accessibility");
    expect(core.callsOf("check_accessibility_permission")).toEqual([]);

    core.on("check_accessibility_permission", () => false);
    await press("Check Paste Keys");
    expect(screen.queryByText("Quillwave can send the paste keys")).toBeNull();

    core.on("check_accessibility_permission", () => true);
    await press("Check Paste Keys");
    expect(screen.getByText("Quillwave can send the paste keys")).toBeTruthy();
    await press("Back");
    await vi.waitFor(() => expect(stepShown()).toBe("hotkey"));
    await press("Looks Good");
    await vi.waitFor(() => expect(stepShown()).toBe("accessibility"));
    expect(screen.getByText("Quillwave can send the paste keys")).toBeTruthy();
    await press("Continue");
    await vi.waitFor(() => expect(stepShown()).toBe("finish"));
  });
});

describe("progress and finish", () => {
  it("fills one sixth on welcome, all on finish, and finishing stores only the onboarding flag", async () => {
    await startAt("welcome");
    expect(progress()).toBe("1");
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    cleanup();

    await startAt("accessibility");
    await press("Continue");
    await vi.waitFor(() => expect(stepShown()).toBe("finish"));
    expect(progress()).toBe("6");
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    const before = { ...core.file() };
    await press("Start Using Quillwave");
    expect(useSettingsStore.getState().hasCompletedOnboarding).toBe(true);
    expect(core.file()).toEqual({ ...before, hasCompletedOnboarding: true });
    expect(core.coreCommands().filter((c) => c.cmd.includes("autostart"))).toEqual([]);
  });
});
