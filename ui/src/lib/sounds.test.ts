import { afterEach, describe, expect, it, vi } from "vitest";

// WebKitGTK plays no media from the application's scheme: each cue is fetched and played from
// a blob.
const fetched: string[] = [];
vi.stubGlobal("fetch", async (url: string) => {
  fetched.push(url);
  return { ok: true, blob: async () => new Blob([url], { type: "audio/mpeg" }) };
});
URL.createObjectURL = (blob: Blob) => `blob:cue-${blob.size}`;
const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
const { startCue, stopCue, playStartSound, playStopSound } = await import("./sounds");
await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(2));

afterEach(() => vi.restoreAllMocks());

it("fetches both cues as soon as the script runs and loads each player from its blob", () => {
  expect(fetched).toHaveLength(2);
  expect(fetched[0]).toMatch(/notification-start.*\.mp3$/);
  expect(fetched[1]).toMatch(/notification-stop.*\.mp3$/);
  for (const cue of [startCue, stopCue]) {
    expect(cue.preload).toBe("auto");
    expect(cue.src).toMatch(/^blob:cue-/);
  }
});

describe("playing a cue", () => {
  it.each([
    [1.7, 1],
    [-0.2, 0],
    [0.25, 0.25],
    [undefined, 0.5],
  ])("volume %s plays at %s, from the start", (given, volume) => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue();
    stopCue.currentTime = 0.4;
    playStopSound(given);
    expect(stopCue.volume).toBe(volume);
    expect(stopCue.currentTime).toBe(0);
    expect(play).toHaveBeenCalledOnce();
  });

  it("a refused start is ignored", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockRejectedValue(new Error("NotAllowedError"));
    expect(() => playStartSound(1)).not.toThrow();
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => {
      throw new Error("no decoder");
    });
    expect(() => playStartSound(1)).not.toThrow();
  });
});
