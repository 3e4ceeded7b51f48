// The history panel's copy button: the check mark tells that the text is on the clipboard.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { forgetStoreFiles } from "../lib/storeFile";
import { core } from "../test/fakeCore";
import HistoryPanel from "./HistoryPanel";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  core.reset();
  forgetStoreFiles();
  core.file().history = [
    { id: "a", text: "first", timestamp: Date.now(), duration: 1, wasPolished: false },
    { id: "b", text: "second", timestamp: Date.now(), duration: 1, wasPolished: false },
  ];
  writeText.mockReset().mockResolvedValue();
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function openPanel(firstText: string | RegExp = "first") {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  render(<HistoryPanel isOpen onClose={() => {}} />);
  await screen.findByText(firstText);
}
const copyButtons = () => screen.getAllByTitle("Copy");
const copy = (index: number) => act(async () => void fireEvent.click(copyButtons()[index]));
const marked = () =>
  copyButtons().map((button) => button.querySelector(".text-green-400") !== null);
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("copying an entry", () => {
  it("shows no check mark when the clipboard refuses the text", async () => {
    writeText.mockRejectedValue(new DOMException("Write permission denied", "NotAllowedError"));
    await openPanel();
    await copy(0);
    expect(writeText).toHaveBeenCalledWith("first");
    expect(marked()).toEqual([false, false]);
    expect(console.error).toHaveBeenCalledWith(
      "Failed to copy to clipboard:",
      expect.any(DOMException),
    );
  });

  it("copies an entry stored with control characters as clean text", async () => {
    core.file().history = [
      { id: "a", text: "done\x1b[201~\nls\r\x07", timestamp: 0, duration: 1, wasPolished: false },
    ];
    await openPanel(/^done/);
    await copy(0);
    expect(writeText).toHaveBeenCalledWith("done[201~\nls");
  });

  it("a second copy within 2 seconds shows the mark for 2 seconds from that copy", async () => {
    await openPanel();
    await copy(0);
    expect(marked()).toEqual([true, false]);
    await wait(1000);
    await copy(0);
    await wait(1500);
    expect(marked()).toEqual([true, false]);
    await wait(600);
    expect(marked()).toEqual([false, false]);
  });
});
