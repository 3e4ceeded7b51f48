import { expect, it, vi } from "vitest";

it("creates both cue players and starts loading them as soon as the script runs", async () => {
  const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  const { startCue, stopCue } = await import("./sounds");
  expect(startCue.src).toMatch(/notification-start.*\.mp3$/);
  expect(stopCue.src).toMatch(/notification-stop.*\.mp3$/);
  for (const cue of [startCue, stopCue]) expect(cue.preload).toBe("auto");
  expect(load).toHaveBeenCalledTimes(2);
});
