// The page root and a whole dictation against a fake core that records every command.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { playStartSound, playStopSound } from "../lib/sounds";
import { forgetStoreFiles } from "../lib/storeFile";
import { initialSettings, useSettingsStore } from "../settings/settingsStore";
import { core, type Call } from "../test/fakeCore";
import { MainView } from "./MainView";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);
vi.mock("../lib/sounds", () => ({
  playStartSound: vi.fn(),
  playStopSound: vi.fn(),
  loadCues: vi.fn(),
}));

const clipboard = vi.fn<(text: string) => Promise<void>>();

// The dictation's own commands, without the store, event and window plugins' traffic.
const flow = (): Call[] =>
  core
    .coreCommands()
    .filter((c) => !c.cmd.startsWith("plugin:") && c.cmd !== "get_provider_api_key");
const flowNames = () => flow().map((c) => c.cmd);
const argsOf = (cmd: string) => core.callsOf(cmd).map((c) => c.args);
const windowCalls = () =>
  core.calls
    .filter((c) => c.cmd.startsWith("plugin:window|"))
    .map((c) => [c.cmd.slice(14), c.args]);

async function startPage(
  stored: Record<string, unknown> = {},
  keys: Record<string, string> = { groq: "gsk_test" },
) {
  Object.assign(core.file(), { hasCompletedOnboarding: true, ...stored });
  core.on("get_provider_api_key", ({ name }) => keys[name as string] ?? null);
  render(<MainView />);
  await vi.waitFor(() => {
    expect(useSettingsStore.getState().isLoading).toBe(false);
    expect(core.listening("toggle-polish")).toBe(1);
  });
}

// The page mounted and listening while its keys are still being read (a keychain that is itself
// starting); the keys come when the returned function is called.
async function startPageWithKeysHeld(): Promise<() => void> {
  Object.assign(core.file(), { hasCompletedOnboarding: true });
  let readKeys!: () => void;
  const keychainUp = new Promise<void>((resolve) => (readKeys = resolve));
  core.on("get_provider_api_key", async ({ name }) => {
    await keychainUp;
    return name === "groq" ? "gsk_test" : null;
  });
  render(<MainView />);
  await vi.waitFor(() => {
    expect(core.listening("hotkey-pressed")).toBe(1);
    expect(core.listening("escape-pressed")).toBe(1);
  });
  return readKeys;
}

const hotkeyPress = () => core.emit("hotkey-pressed");
const systemEscapePress = () => core.emit("escape-pressed");

async function emit(event: string, payload: unknown = null) {
  await act(async () => core.emit(event, payload));
}

async function record() {
  await emit("hotkey-pressed");
  await screen.findByText("Recording...");
}

// A second hotkey press, then until the bar is idle again.
async function stopAndWait() {
  await emit("hotkey-pressed");
  await vi.waitFor(() => expect(screen.getByLabelText("Start recording")).toBeTruthy());
}

let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  core.reset();
  forgetStoreFiles();
  useSettingsStore.setState(initialSettings);
  clipboard.mockReset().mockResolvedValue();
  Object.defineProperty(navigator, "clipboard", {
    value: { writeText: clipboard },
    configurable: true,
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  core.on("process_audio", () => "hello comma world period");
});
afterEach(() => {
  cleanup();
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.mocked(playStartSound).mockClear();
  vi.mocked(playStopSound).mockClear();
});

describe("a dictation", () => {
  it("runs from the hotkey to the injected text in order, with the arguments the core expects", async () => {
    await startPage({ keepHistory: true, audioFeedbackVolume: 0.3 });
    expect(screen.queryByTestId("overlay-bar")).toBeNull(); // invisible until shown
    let askedBeforeStopCue: string[] = [];
    vi.mocked(playStopSound).mockImplementation(async () => {
      askedBeforeStopCue = flowNames();
    });

    await record();
    await emit("audio-level", 0.1);
    await act(() => vi.advanceTimersByTimeAsync(2100));
    expect(screen.getByText("00:02")).toBeTruthy();
    await stopAndWait();

    expect(flowNames()).toEqual([
      "show_overlay_no_focus",
      "start_recording",
      "register_escape_shortcut",
      "stop_recording",
      "unregister_escape_shortcut",
      "process_audio",
      "set_overlay_topmost",
      "restore_focus",
      "inject_text",
    ]);
    expect(argsOf("start_recording")).toEqual([{ deviceId: null }]);
    expect(argsOf("process_audio")).toEqual([
      {
        apiKey: "gsk_test",
        language: "en",
        provider: "groq",
        sttModel: "whisper-large-v3-turbo",
        sttMode: "batch",
      },
    ]);
    expect(argsOf("set_overlay_topmost")).toEqual([{ topmost: false }]);
    expect(argsOf("inject_text")).toEqual([{ text: "hello, world." }]);
    expect(screen.getByText("hello, world.")).toBeTruthy();
    expect(playStartSound).toHaveBeenCalledWith(0.3);
    expect(playStopSound).toHaveBeenCalledWith(0.3);
    // The stop cue is not recorded: it starts once the recorder's stop is asked for.
    expect(askedBeforeStopCue.slice(-2)).toEqual(["stop_recording", "unregister_escape_shortcut"]);
    const [entry] = core.file().history as {
      text: string;
      duration: number;
      wasPolished: boolean;
    }[];
    expect(entry).toMatchObject({ text: "hello, world.", duration: 2, wasPolished: false });
    expect(clipboard).not.toHaveBeenCalled();
  });

  it("streams the polished text into the bar and sends empty settings as their defaults", async () => {
    await startPage({ polishEnabled: true });
    await act(async () => {
      await useSettingsStore.getState().setSetting("language", ""); // Auto-detect
      await useSettingsStore.getState().setSetting("polishIntensity", 0);
    });
    const shown: string[] = [];
    core.on("polish_text", async () => {
      expect(core.listening("polish-event")).toBe(1);
      for (const chunk of ["Hello", ", world", "!"]) {
        await emit("polish-event", chunk);
        shown.push(screen.getByTestId("middle-panel").textContent!);
      }
      return "Hello, world!";
    });
    await record();
    await stopAndWait();

    expect(shown).toEqual(["Hello", "Hello, world", "Hello, world!"]);
    expect(argsOf("polish_text")).toEqual([
      {
        text: "hello, world.",
        apiKey: "gsk_test",
        language: "en",
        provider: "groq",
        preset: "Default (Balanced)",
        intensity: 50,
      },
    ]);
    expect(argsOf("process_audio")[0].language).toBe("en");
    expect(core.listening("polish-event")).toBe(0);
    expect(argsOf("inject_text")).toEqual([{ text: "Hello, world!" }]);
  });

  it("falls back to the raw text when polishing fails, still marking the entry polished", async () => {
    await startPage({ polishEnabled: true, keepHistory: true });
    core.fail("polish_text", "API Error: 500");
    await record();
    await stopAndWait();
    expect(argsOf("inject_text")).toEqual([{ text: "hello, world." }]);
    expect(screen.getByText("hello, world.")).toBeTruthy();
    expect(core.listening("polish-event")).toBe(0);
    expect(core.file().history).toMatchObject([{ text: "hello, world.", wasPolished: true }]);
  });

  it.each([
    [false, 1],
    [true, 1],
  ])(
    "a failed paste shows the toast for 3 s and copies the text once (auto-copy %s)",
    async (autoCopy, copies) => {
      await startPage({ autoCopy });
      core.fail("inject_text", "xdo failed");
      await record();
      await stopAndWait();
      expect(screen.getByRole("alert").textContent).toContain("Paste Failed");
      expect(
        screen.getByText("Paste failed. The text is on the clipboard: paste it with Ctrl+V."),
      ).toBeTruthy();
      expect(clipboard.mock.calls).toEqual(Array(copies).fill(["hello, world."]));
      expect(errors).toHaveBeenCalledWith("[CRITICAL] Injection failed:", "xdo failed");

      // Nothing to open: a paste fails here for want of a focused window, not of a permission.
      expect(screen.getByRole("alert").querySelector("button")).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(3100));
      expect(screen.queryByRole("alert")).toBeNull();
    },
  );

  // ESC, CR, BEL, DEL and a bracketed-paste end before a line feed, which in a terminal would
  // run what follows.
  const hostile = "done\x1b[201~\nls\r\x07 now\x7f";
  const cleaned = "done[201~\nls now";
  it.each<[string, Record<string, boolean>, boolean]>([
    ["a transcript, copied after the paste", { autoCopy: true, keepHistory: true }, false],
    ["a transcript copied when the paste fails", { keepHistory: true }, true],
    ["a polished text and its fragments", { polishEnabled: true, autoCopy: true }, false],
  ])(
    "%s reaches the bar, the paste, the clipboard and the history cleaned",
    async (_, stored, pasteFails) => {
      await startPage(stored);
      core.on("process_audio", () => hostile);
      const streamed: string[] = [];
      core.on("polish_text", async () => {
        for (const chunk of ["done\x1b[201~", "\nls\r", "\x07 now\x7f"]) {
          await emit("polish-event", chunk);
          streamed.push(screen.getByTestId("middle-panel").textContent!);
        }
        return hostile;
      });
      if (pasteFails) core.fail("inject_text", "xdo failed");
      await record();
      await stopAndWait();

      if (stored.polishEnabled) expect(streamed.at(-1)).toBe(cleaned);
      expect(argsOf("inject_text")).toEqual([{ text: cleaned }]);
      expect(clipboard.mock.calls).toEqual([[cleaned]]);
      if (stored.keepHistory) expect(core.file().history).toMatchObject([{ text: cleaned }]);
      fireEvent.click(screen.getByTitle("Copy last output"));
      await vi.waitFor(() => expect(clipboard).toHaveBeenCalledTimes(2));
      expect(clipboard.mock.calls[1]).toEqual([cleaned]);
    },
  );

  it("shows a realtime fragment cleaned", async () => {
    await startPage({ sttMode: "realtime", apiProvider: "openai" }, { openai: "sk-live" });
    await record();
    await emit("partial-transcript", "so\x1b[201~ far\r");
    expect(screen.getByTestId("middle-panel").textContent).toBe("so[201~ far");
  });

  it.each([
    [
      'API Error: {"error":"401 Unauthorized"}',
      "Invalid API key. Please check your settings.",
      false,
    ],
    ["No audio recorded", "No speech detected. Try speaking louder.", false],
    ["Request failed: network down", "Can't connect to internet. Check your connection.", true],
    ["timeout", "Something went wrong. Please try again.", true],
  ])("%j shows %j", async (failure, message, canRetry) => {
    await startPage();
    core.fail("process_audio", failure);
    await record();
    await stopAndWait();
    expect(screen.getByText(message)).toBeTruthy();
    expect(screen.queryByText("Retry") !== null).toBe(canRetry);
    expect(core.commands()).not.toContain("inject_text");
  });

  it.each([
    ["stop_recording", "Failed to stop recording: the stream ended"],
    ["unregister_escape_shortcut", "Failed to unregister Escape"],
  ])("a failed %s ends the dictation before the upload, Escape let go", async (cmd, failure) => {
    await startPage();
    core.fail(cmd, failure);
    await record();
    await stopAndWait();
    expect(errors).toHaveBeenCalledWith("Transcription failed:", failure);
    expect(core.commands()).toContain("unregister_escape_shortcut");
    expect(core.commands()).not.toContain("process_audio");
    expect(screen.getByText("Something went wrong. Please try again.")).toBeTruthy();
  });

  it("counts a rate limit down from 20 s, then offers Retry, which starts from the bar", async () => {
    await startPage();
    core.fail("process_audio", "API Error: 429");
    await record();
    await stopAndWait();
    expect(screen.getByText("Rate limited. Please wait a moment.")).toBeTruthy();
    expect(screen.getByText("20s")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("19s")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(18000));
    expect(screen.getByText("1s")).toBeTruthy();
    expect(screen.queryByText("Retry")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("Ready to retry")).toBeTruthy();
    expect(screen.queryByText(/^\d+s$/)).toBeNull();

    const before = flow().length;
    fireEvent.click(screen.getByText("Retry"));
    await screen.findByText("Recording...");
    expect(flowNames().slice(before)).toEqual(["set_overlay_topmost", "start_recording"]);
    expect(argsOf("set_overlay_topmost").at(-1)).toEqual({ topmost: true });
  });

  it.each([
    ["the page's own Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the system-wide Escape", () => core.emit("escape-pressed")],
    ["the cancel button", () => fireEvent.click(screen.getByTitle("Cancel (ESC)"))],
  ])("%s cancels a recording without transcribing it", async (_, press) => {
    await startPage();
    await record();
    const before = flow().length;
    await act(async () => press());
    await vi.waitFor(() => expect(screen.getByText("Ready")).toBeTruthy());
    expect(flowNames().slice(before)).toEqual([
      "cancel_recording",
      "set_overlay_topmost",
      "unregister_escape_shortcut",
    ]);
    expect(argsOf("set_overlay_topmost")).toEqual([{ topmost: false }]);
    expect(playStopSound).not.toHaveBeenCalled();
  });

  it.each([
    ["a press", [hotkeyPress], ["show_overlay_no_focus", "start_recording"], "Recording..."],
    [
      "a press, then Escape",
      [hotkeyPress, systemEscapePress],
      ["show_overlay_no_focus", "start_recording", "register_escape_shortcut", "cancel_recording"],
      "Ready",
    ],
  ])("%s while the settings load waits for them", async (_, presses, commands, shown) => {
    const loadKeys = await startPageWithKeysHeld();
    for (const press of presses) await act(async () => press());
    expect(flowNames()).toEqual([]);

    await act(async () => loadKeys());
    await screen.findByText(shown);
    expect(flowNames().slice(0, commands.length)).toEqual(commands);
    expect(screen.queryByText("API key required")).toBeNull();
  });

  it("stops by itself at the maximum duration", async () => {
    await startPage({ maxDuration: 30 });
    await record();
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(core.commands()).not.toContain("stop_recording");
    await act(() => vi.advanceTimersByTimeAsync(1_200));
    await vi.waitFor(() => expect(argsOf("inject_text")).toEqual([{ text: "hello, world." }]));
  });

  it("ignores the hotkey while processing", async () => {
    await startPage();
    let finish!: (text: string) => void;
    core.on("process_audio", () => new Promise<string>((resolve) => (finish = resolve)));
    await record();
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(core.commands()).toContain("process_audio"));
    expect(screen.getByText("Processing")).toBeTruthy();
    expect((screen.getByLabelText("Processing") as HTMLButtonElement).disabled).toBe(true);
    const before = core.calls.length;
    await emit("hotkey-pressed");
    expect(core.calls.length).toBe(before);
    await act(async () => finish("done"));
    await screen.findByText("done");
  });

  it.each([
    ["the hotkey", () => core.emit("hotkey-pressed")],
    ["the system-wide Escape", () => core.emit("escape-pressed")],
    ["the record button", () => fireEvent.click(screen.getByLabelText("Stop recording"))],
    ["the cancel button", () => fireEvent.click(screen.getByTitle("Cancel (ESC)"))],
  ])("ignores %s while the stop is still being answered", async (_, press) => {
    await startPage();
    let stopped!: () => void;
    core.on(
      "stop_recording",
      () => new Promise<null>((resolve) => (stopped = () => resolve(null))),
    );
    await record();
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(core.commands()).toContain("unregister_escape_shortcut"));
    const before = core.calls.length;
    await act(async () => press());
    expect(core.calls.length).toBe(before);
    await act(async () => stopped());
    await vi.waitFor(() => expect(argsOf("inject_text")).toEqual([{ text: "hello, world." }]));
    expect(core.callsOf("stop_recording")).toHaveLength(1);
    expect(screen.getByText("hello, world.")).toBeTruthy();
  });

  it("without a key, says so for 800 ms and then opens the settings at the settings size", async () => {
    await startPage({}, {});
    await emit("hotkey-pressed");
    expect(screen.getByText("API key required")).toBeTruthy();
    expect(core.commands()).not.toContain("start_recording");
    await act(() => vi.advanceTimersByTimeAsync(850));
    await vi.waitFor(() =>
      expect(windowCalls().slice(-4)).toEqual([
        ["set_size", { value: { type: "Logical", data: { width: 700, height: 550 } } }],
        ["show", {}],
        ["center", {}],
        ["set_focus", {}],
      ]),
    );
    expect(screen.queryByTestId("overlay-bar")).toBeNull();
    expect((await screen.findByRole("heading", { name: "API Configuration" })).tagName).toBe("H2");

    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await screen.findByTestId("overlay-bar");
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    expect(core.callsOf("stop_mic_test")).toHaveLength(1);
  });

  it("a press while the keys are still being read waits for them", async () => {
    const readKeys = await startPageWithKeysHeld();
    await emit("show-main-window");
    expect((screen.getByLabelText("Start recording") as HTMLButtonElement).disabled).toBe(true);

    await emit("hotkey-pressed");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(flowNames()).toEqual([]);
    await act(async () => readKeys());
    await screen.findByText("Recording...");
    expect(screen.queryByText("API key required")).toBeNull();
    expect(flowNames()).toEqual([
      "show_overlay_no_focus",
      "start_recording",
      "register_escape_shortcut",
    ]);
  });

  it("a press that waited longer than the core keeps presses for the page is dropped", async () => {
    const readKeys = await startPageWithKeysHeld();
    await emit("hotkey-pressed");
    await act(() => vi.advanceTimersByTimeAsync(10_500));
    await act(async () => readKeys());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(flowNames()).toEqual([]);
    expect(screen.queryByText("Recording...")).toBeNull();
    // The next press is the user's own, and acts.
    await record();
  });

  it("with a keychain that does not answer, says so, and asks it again at the next press", async () => {
    const silent = "Couldn't access platform secure storage: the keyring does not answer";
    await startPage({}, {});
    core.fail("get_provider_api_key", silent);
    await act(() => useSettingsStore.getState().loadSettings());
    const reads = core.callsOf("get_provider_api_key").length;

    await emit("hotkey-pressed");
    await screen.findByText("The keyring does not answer. Try again in a moment.");
    expect(screen.queryByText("API key required")).toBeNull();
    expect(core.callsOf("get_provider_api_key").length).toBe(reads + 3);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    expect(core.commands()).not.toContain("start_recording");

    core.on("get_provider_api_key", ({ name }) => (name === "groq" ? "gsk_test" : null));
    await record();
    expect(argsOf("start_recording")).toHaveLength(1);
  });

  it("a failed start leaves the bar at Ready and takes it off the top", async () => {
    await startPage();
    core.fail("start_recording", "microphone_permission_denied");
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(argsOf("set_overlay_topmost")).toEqual([{ topmost: false }]));
    expect(screen.getByText("Ready")).toBeTruthy();
    expect(playStartSound).not.toHaveBeenCalled();
  });
});

describe("realtime mode", () => {
  it("opens a session at a hotkey start only with the OpenAI provider", async () => {
    await startPage(
      { sttMode: "realtime", apiProvider: "openai" },
      { openai: "sk-live", groq: "gsk_test" },
    );
    await record();
    await emit("partial-transcript", "so far");
    expect(screen.getByText("so far")).toBeTruthy();
    expect(screen.queryByText("Recording...")).toBeNull();
    await stopAndWait();
    expect(flowNames().slice(0, 4)).toEqual([
      "show_overlay_no_focus",
      "start_recording",
      "register_escape_shortcut",
      "start_realtime_session",
    ]);
    expect(argsOf("start_realtime_session")).toEqual([{ apiKey: "sk-live" }]);
    expect(argsOf("process_audio")[0]).toMatchObject({
      sttMode: "realtime",
      provider: "openai",
      apiKey: "sk-live",
    });
  });

  it("never hands another provider's key to the realtime service", async () => {
    await startPage({ sttMode: "realtime" });
    await record();
    await stopAndWait();
    expect(core.commands()).not.toContain("start_realtime_session");
    expect(argsOf("process_audio")[0]).toMatchObject({ sttMode: "realtime", provider: "groq" });
  });

  it("a failed session start goes on recording", async () => {
    await startPage({ sttMode: "realtime", apiProvider: "openai" }, { openai: "sk-live" });
    core.fail("start_realtime_session", "WebSocket connection failed: refused");
    await record();
    expect(core.commands()).toContain("register_escape_shortcut");
  });

  it("ignores fragments while no recording runs", async () => {
    await startPage();
    await emit("show-main-window");
    await emit("partial-transcript", "stray");
    expect(screen.queryByText("stray")).toBeNull();
  });
});

describe("a press while the start still runs", () => {
  // A realtime start whose session set-up is still waiting for the service.
  async function stalledStart(stored: Record<string, unknown> = {}) {
    await startPage(
      { sttMode: "realtime", apiProvider: "openai", ...stored },
      { openai: "sk-live" },
    );
    let answer!: (failure?: string) => void;
    core.on(
      "start_realtime_session",
      () =>
        new Promise<null>((resolve, reject) => {
          answer = (failure) => (failure ? reject(failure) : resolve(null));
        }),
    );
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(core.commands()).toContain("start_realtime_session"));
    // The microphone is on: the bar says so while the session is set up behind it.
    expect(screen.getByText("Recording...")).toBeTruthy();
    expect(screen.getByTestId("status-dot").dataset.state).toBe("recording");
    expect(playStartSound).toHaveBeenCalled();
    return (failure?: string) => act(async () => answer(failure));
  }
  const starts = () => flowNames().slice(0, 4);
  const startNames = [
    "show_overlay_no_focus",
    "start_recording",
    "register_escape_shortcut",
    "start_realtime_session",
  ];
  const hotkey = () => core.emit("hotkey-pressed");
  const systemEscape = () => core.emit("escape-pressed");
  const pageEscape = () => fireEvent.keyDown(window, { key: "Escape" });
  const recordButton = () => fireEvent.click(screen.getByLabelText("Stop recording"));
  const cancelButton = () => fireEvent.click(screen.getByTitle("Cancel (ESC)"));

  it.each([
    ["a second hotkey press", "stop", [hotkey]],
    ["several hotkey presses", "stop", [hotkey, hotkey, hotkey]],
    ["the record button", "stop", [recordButton]],
    ["the system-wide Escape", "cancel", [systemEscape]],
    ["the page's own Escape", "cancel", [pageEscape]],
    ["the bar's cancel button", "cancel", [cancelButton]],
    ["a press, then Escape", "cancel", [hotkey, systemEscape, hotkey]],
  ] as const)("%s is kept and gives a %s once the start is over", async (_, outcome, presses) => {
    const finishStart = await stalledStart();
    for (const press of presses) await act(async () => press());
    expect(starts()).toEqual(startNames);
    expect(flowNames()).toHaveLength(4); // nothing started twice, nothing stopped yet

    await finishStart("WebSocket connection failed: timed out");
    if (outcome === "stop") {
      await vi.waitFor(() => expect(argsOf("inject_text")).toEqual([{ text: "hello, world." }]));
      expect(flowNames().slice(4)).toEqual([
        "stop_recording",
        "unregister_escape_shortcut",
        "process_audio",
        "set_overlay_topmost",
        "restore_focus",
        "inject_text",
      ]);
    } else {
      await vi.waitFor(() => expect(core.commands()).toContain("unregister_escape_shortcut"));
      expect(flowNames().slice(4)).toEqual([
        "cancel_recording",
        "set_overlay_topmost",
        "unregister_escape_shortcut",
      ]);
    }
    expect(screen.getByText(outcome === "stop" ? "hello, world." : "Ready")).toBeTruthy();
  });

  it("counts the time, and the history's duration, from the recorder's start", async () => {
    const finishStart = await stalledStart({ keepHistory: true });
    await act(() => vi.advanceTimersByTimeAsync(3100));
    expect(screen.getByText("00:03")).toBeTruthy();
    await finishStart();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await stopAndWait();
    expect(core.file().history).toMatchObject([{ duration: 4 }]);
  });

  it("a session that comes up late still carries the recording that was stopped meanwhile", async () => {
    const finishStart = await stalledStart();
    await act(async () => hotkey());
    await finishStart();
    await vi.waitFor(() => expect(argsOf("process_audio")).toHaveLength(1));
    expect(argsOf("start_realtime_session")).toHaveLength(1);
    expect(argsOf("process_audio")[0]).toMatchObject({ sttMode: "realtime" });
  });

  it("after a failed start a kept press starts nothing, and the next press starts afresh", async () => {
    await startPage();
    let fail!: () => void;
    core.on(
      "start_recording",
      () => new Promise((_, reject) => (fail = () => reject("microphone_permission_denied"))),
    );
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(core.commands()).toContain("start_recording"));
    await emit("hotkey-pressed");
    await act(async () => fail());
    await vi.waitFor(() => expect(argsOf("set_overlay_topmost")).toEqual([{ topmost: false }]));
    expect(flowNames()).toEqual([
      "show_overlay_no_focus",
      "start_recording",
      "set_overlay_topmost",
    ]);

    core.on("start_recording", () => null);
    await record();
    expect(core.callsOf("start_recording")).toHaveLength(2);
  });

  it("a start that fails after the microphone opened closes it again", async () => {
    await startPage();
    core.fail("register_escape_shortcut", "no shortcut registry");
    await emit("hotkey-pressed");
    await vi.waitFor(() => expect(argsOf("set_overlay_topmost")).toEqual([{ topmost: false }]));
    expect(flowNames()).toEqual([
      "show_overlay_no_focus",
      "start_recording",
      "register_escape_shortcut",
      "stop_recording",
      "set_overlay_topmost",
    ]);
    expect(screen.getByText("Ready")).toBeTruthy();
  });
});

describe("the root", () => {
  it("shows the onboarding at its size once the settings have loaded without it completed", async () => {
    await startPage({ hasCompletedOnboarding: false });
    await vi.waitFor(() =>
      expect(windowCalls()).toEqual([
        ["set_resizable", { value: false }],
        ["set_size", { value: { type: "Logical", data: { width: 400, height: 95 } } }],
        ["set_resizable", { value: false }],
        ["set_size", { value: { type: "Logical", data: { width: 550, height: 600 } } }],
        ["show", {}],
        ["center", {}],
        ["set_focus", {}],
      ]),
    );
    expect(screen.queryByTestId("overlay-bar")).toBeNull();
    await screen.findByText("Speak naturally. Sound eloquent.");
  });

  it("opens the history from the tray over the bar, at the bar's size", async () => {
    await startPage();
    core.file().history = [
      { id: "1", text: "an earlier one", timestamp: Date.now(), duration: 3, wasPolished: true },
    ];
    await emit("open-history");
    await screen.findByTestId("history-panel");
    expect(windowCalls().slice(-2)).toEqual([
      ["show", {}],
      ["set_focus", {}],
    ]);
    await screen.findByText("an earlier one");
    expect(screen.getByText("✨ Polished")).toBeTruthy();
    expect(screen.getByTestId("overlay-bar")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Delete"));
    await screen.findByText("No history yet");
    expect(core.file().history).toEqual([]);
  });

  it("a window that cannot be shown leaves the tray event without effect", async () => {
    await startPage();
    core.fail("plugin:window|show", "no display");
    await emit("show-main-window");
    expect(screen.queryByTestId("overlay-bar")).toBeNull();
  });

  it("toggles polishing from the tray, saving each change", async () => {
    await startPage();
    await emit("toggle-polish");
    await vi.waitFor(() => expect(core.file().polishEnabled).toBe(true));
    await emit("toggle-polish");
    await vi.waitFor(() => expect(core.file().polishEnabled).toBe(false));
  });

  it("a toggle from the tray before the settings have loaded flips the stored value", async () => {
    core.file().polishEnabled = true;
    const readKeys = await startPageWithKeysHeld();
    await emit("toggle-polish");
    expect(useSettingsStore.getState().isLoading).toBe(true);
    await act(async () => readKeys());
    await vi.waitFor(() => expect(core.file().polishEnabled).toBe(false));
    expect(useSettingsStore.getState().polishEnabled).toBe(false);
  });

  it("copying the text hides the window a second later; copying the last output does not", async () => {
    await startPage();
    await record();
    await stopAndWait();
    fireEvent.click(screen.getByTitle("Copy last output"));
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(windowCalls().map(([cmd]) => cmd)).not.toContain("hide");

    fireEvent.click(screen.getByTitle("Copy"));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(windowCalls().map(([cmd]) => cmd)).not.toContain("hide");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(windowCalls().at(-1)).toEqual(["hide", {}]);
    expect(clipboard.mock.calls).toEqual([["hello, world."], ["hello, world."]]);
    expect(screen.queryByTestId("overlay-bar")).toBeNull();
  });

  it("a press on the bar drags the window, a press on a button does not", async () => {
    await startPage();
    await emit("show-main-window");
    fireEvent.mouseDown(screen.getByText("Ready"));
    fireEvent.mouseDown(screen.getByTitle("Settings"));
    fireEvent.mouseDown(screen.getByLabelText("Start recording").firstElementChild!);
    expect(windowCalls().filter(([cmd]) => cmd === "start_dragging")).toHaveLength(1);
  });

  it("the window manager's close leaves the settings or the history, and the next press shows the bar", async () => {
    await startPage();
    for (const opened of ["open-settings", "open-history"]) {
      await emit(opened);
      if (opened === "open-settings") {
        await screen.findByRole("dialog", { name: "Settings" });
        await vi.waitFor(() => expect(core.callsOf("start_mic_test")).toHaveLength(1));
      } else await screen.findByTestId("history-panel");
      const before = windowCalls().length;
      await emit("close-requested");
      await vi.waitFor(() => expect(windowCalls().slice(before)).toContainEqual(["hide", {}]));
      expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
      expect(screen.queryByTestId("history-panel")).toBeNull();
    }
    expect(core.callsOf("stop_mic_test")).toHaveLength(1);

    await record();
    expect(screen.getByTestId("overlay-bar")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    expect(screen.queryByTestId("history-panel")).toBeNull();
    expect(
      windowCalls()
        .filter(([cmd]) => cmd === "set_size")
        .at(-1),
    ).toEqual(["set_size", { value: { type: "Logical", data: { width: 400, height: 95 } } }]);
  });

  it("the window manager's close over the onboarding keeps it due and the window hidden", async () => {
    await startPage({ hasCompletedOnboarding: false });
    await screen.findByText("Speak naturally. Sound eloquent.");
    await emit("open-settings"); // the settings' size, the onboarding still shown
    await vi.waitFor(() => expect(windowCalls().at(-1)).toEqual(["set_focus", {}]));
    const before = windowCalls().length;
    await emit("close-requested");
    await vi.waitFor(() => expect(windowCalls().slice(before)).toHaveLength(3));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(windowCalls().slice(before)).toEqual([
      ["hide", {}],
      ["set_resizable", { value: false }],
      ["set_size", { value: { type: "Logical", data: { width: 550, height: 600 } } }],
    ]);
    expect(screen.queryByText("Speak naturally. Sound eloquent.")).toBeNull();

    await emit("show-main-window");
    await screen.findByText("Speak naturally. Sound eloquent.");
    expect(useSettingsStore.getState().hasCompletedOnboarding).toBe(false);
  });

  it.each([
    ["over the bar", {}, null, true],
    ["over the settings", {}, "open-settings", false],
    ["over the history", {}, "open-history", false],
    ["over the onboarding", { hasCompletedOnboarding: false }, null, false],
  ] as const)(
    "the paste %s asks for the focus back only over the bar",
    async (_, stored, opened, asked) => {
      await startPage(stored);
      if (opened) await emit(opened);
      await emit("hotkey-pressed");
      await vi.waitFor(() => expect(core.commands()).toContain("start_recording"));
      await emit("hotkey-pressed");
      await vi.waitFor(() => expect(core.commands()).toContain("inject_text"));
      expect(core.commands().includes("restore_focus")).toBe(asked);
    },
  );

  it("the window manager's close during a recording cancels it", async () => {
    await startPage();
    await record();
    await emit("close-requested");
    await vi.waitFor(() => expect(core.callsOf("unregister_escape_shortcut")).toHaveLength(1));
    expect(flowNames()).toContain("cancel_recording");
    expect(flowNames()).not.toContain("process_audio");
    expect(screen.queryByTestId("overlay-bar")).toBeNull();
  });

  it("removes its listeners when it unmounts", async () => {
    await startPage();
    cleanup();
    for (const event of ["hotkey-pressed", "audio-level", "escape-pressed", "toggle-polish"])
      expect(core.listening(event)).toBe(0);
  });
});
