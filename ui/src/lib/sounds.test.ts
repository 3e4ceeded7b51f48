import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the engine's Web Audio, which jsdom lacks: it records what the page asks of it.
class FakeNode {
  connected: unknown[] = [];
  disconnected = false;
  connect<T>(to: T): T {
    this.connected.push(to);
    return to;
  }
  disconnect() {
    this.disconnected = true;
  }
}
class FakeSource extends FakeNode {
  buffer: unknown = null;
  onended: (() => void) | null = null;
  started = false;
  start() {
    if (audio.failStart) throw new Error("InvalidStateError");
    this.started = true;
    audio.log.push("start");
  }
}
class FakeGain extends FakeNode {
  gain = { value: 1 };
}
class FakeContext {
  destination = new FakeNode();
  constructor() {
    audio.contexts += 1;
  }
  async decodeAudioData(bytes: ArrayBuffer) {
    if (audio.failDecode) throw new Error("EncodingError");
    audio.decoded.push(new TextDecoder().decode(bytes));
    return { cue: new TextDecoder().decode(bytes) };
  }
  createBufferSource() {
    const source = new FakeSource();
    audio.sources.push(source);
    return source;
  }
  createGain() {
    const gain = new FakeGain();
    audio.gains.push(gain);
    return gain;
  }
  async resume() {
    audio.log.push("resume");
  }
  async suspend() {
    audio.log.push("suspend");
  }
}

let audio: {
  contexts: number;
  decoded: string[];
  sources: FakeSource[];
  gains: FakeGain[];
  log: string[];
  failDecode: boolean;
  failStart: boolean;
};

const fetched: string[] = [];
vi.stubGlobal("AudioContext", FakeContext);
vi.stubGlobal("fetch", async (url: string) => {
  fetched.push(url);
  return { ok: true, arrayBuffer: async () => new TextEncoder().encode(url).buffer };
});

// A fresh page whose settings are read: the module loads its cues anew.
async function loadPage() {
  vi.resetModules();
  fetched.length = 0;
  const sounds = await import("./sounds");
  expect(fetched).toEqual([]); // nothing while the page starts
  const { start, stop } = sounds.loadCues();
  await Promise.allSettled([start, stop]);
  return sounds;
}

beforeEach(() => {
  audio = {
    contexts: 0,
    decoded: [],
    sources: [],
    gains: [],
    log: [],
    failDecode: false,
    failStart: false,
  };
});
afterEach(() => vi.restoreAllMocks());

it("fetches and decodes both cues once, when the page asks for them, in one context", async () => {
  const { playStartSound, playStopSound } = await loadPage();
  expect(fetched).toHaveLength(2);
  expect(fetched[0]).toMatch(/notification-start.*\.mp3$/);
  expect(fetched[1]).toMatch(/notification-stop.*\.mp3$/);
  await playStartSound();
  await playStopSound();
  await playStartSound();
  expect(audio.contexts).toBe(1);
  expect(audio.decoded).toEqual(fetched);
  expect(audio.sources.map((s) => (s.buffer as { cue: string }).cue)).toEqual([
    fetched[0],
    fetched[1],
    fetched[0],
  ]);
});

describe("playing a cue", () => {
  it.each([
    [1.7, 1],
    [-0.2, 0],
    [0.25, 0.25],
    [undefined, 0.5],
  ])("volume %s plays at %s, through a new source and gain", async (given, volume) => {
    const { playStopSound } = await loadPage();
    await playStopSound(given);
    const [source] = audio.sources;
    const [gain] = audio.gains;
    expect(gain.gain.value).toBe(volume);
    expect(source.connected).toEqual([gain]);
    expect(gain.connected).toHaveLength(1);
    expect(source.started).toBe(true);
  });

  it("resumes the context before the cue starts, and suspends it once the last cue has ended", async () => {
    const { playStartSound, playStopSound } = await loadPage();
    audio.log.length = 0;
    await playStartSound();
    await playStopSound();
    expect(audio.log).toEqual(["resume", "start", "resume", "start"]);
    const [first, second] = audio.sources;
    first.onended?.();
    expect(audio.log).not.toContain("suspend"); // the second still plays
    expect(first.disconnected && audio.gains[0].disconnected).toBe(true);
    second.onended?.();
    expect(audio.log.at(-1)).toBe("suspend");
  });

  it.each([
    ["a cue that did not decode", "failDecode"],
    ["a source that does not start", "failStart"],
  ] as const)("%s is logged and does not throw", async (_, failure) => {
    audio[failure] = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { playStartSound } = await loadPage();
    await expect(playStartSound(1)).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Failed to play the start cue:", expect.any(Error));
    if (failure === "failDecode") expect(warn).toHaveBeenCalled();
    if (failure === "failStart") expect(audio.log.at(-1)).toBe("suspend"); // nothing left running
  });
});
