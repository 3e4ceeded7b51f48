import { afterEach, describe, expect, it, vi } from "vitest";

const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
const { startCue, stopCue, playStartSound, playStopSound } = await import("./sounds");

afterEach(() => vi.restoreAllMocks());

it("creates both cue players and starts loading them as soon as the script runs", () => {
  expect(startCue.src).toMatch(/notification-start.*\.mp3$/);
  expect(stopCue.src).toMatch(/notification-stop.*\.mp3$/);
  for (const cue of [startCue, stopCue]) expect(cue.preload).toBe("auto");
  expect(load).toHaveBeenCalledTimes(2);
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
