import { beforeEach, describe, expect, it, vi } from "vitest";

import { forgetStoreFiles } from "../lib/storeFile";
import { core } from "../test/fakeCore";
import { deleteHistoryEntry, loadHistory, saveToHistory, type HistoryEntry } from "./historyStore";
import { countWords, historyTotals, timeLabel, timeSaved } from "./historyTotals";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

const entry = (text: string) => ({ text, timestamp: 1, duration: 2, wasPolished: false });
const stored = () => core.file().history as HistoryEntry[];

beforeEach(() => {
  core.reset();
  forgetStoreFiles();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("saveToHistory", () => {
  it("puts the newest entry first with a fresh UUID, beside the settings", async () => {
    core.file().language = "fr";
    await saveToHistory(entry("first"));
    await saveToHistory(entry("second"));
    expect(stored().map((e) => e.text)).toEqual(["second", "first"]);
    expect(stored()[0].id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(stored()[0].id).not.toBe(stored()[1].id);
    expect(core.file().language).toBe("fr");
    expect(core.callsOf("plugin:store|save")).toHaveLength(2);
  });

  it.each([
    [99, 100],
    [100, 100],
    [100_000, 100],
  ])("with %i stored, a save leaves the %i newest", async (before, after) => {
    core.file().history = Array.from({ length: before }, (_, i) => ({
      ...entry(`old ${i}`),
      id: `${i}`,
    }));
    await saveToHistory(entry("new"));
    expect(stored()).toHaveLength(after);
    expect(stored()[0].text).toBe("new");
    expect(stored().at(-1)!.text).toBe(`old ${after - 2}`);
  });

  it("a list edited past the limit reads as its 100 newest and is left as it is until a save", async () => {
    const history = Array.from({ length: 250 }, (_, i) => ({ ...entry(`old ${i}`), id: `${i}` }));
    core.file().history = history;
    const shown = await loadHistory();
    expect(shown.map((e) => e.id)).toEqual(history.slice(0, 100).map((e) => e.id));
    // Only those cross from the core.
    expect(core.callsOf("plugin:store|get").map((c) => c.args)).toEqual([
      expect.objectContaining({ key: "history", first: 100 }),
    ]);
    expect(core.file().history).toEqual(history);
    expect(core.callsOf("plugin:store|set")).toHaveLength(0);

    const rest = await deleteHistoryEntry("3");
    expect(rest).toHaveLength(99);
    expect(stored()).toEqual(rest);
  });

  it("logs a failure and resolves", async () => {
    core.fail("plugin:store|save", "disk full");
    await expect(saveToHistory(entry("x"))).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith("Failed to save to history:", "disk full");
  });

  it("saves and deletes in turn, so an entry saved during a delete survives it", async () => {
    core.file().history = [
      { ...entry("keep"), id: "a" },
      { ...entry("drop"), id: "b" },
    ];
    const results = await Promise.all([
      deleteHistoryEntry("b"),
      saveToHistory(entry("during")),
      saveToHistory(entry("also during")),
    ]);
    expect(results[0].map((e) => e.text)).toEqual(["keep"]);
    expect(stored().map((e) => e.text)).toEqual(["also during", "during", "keep"]);
  });

  it("a missing list reads as empty", async () => {
    await expect(loadHistory()).resolves.toEqual([]);
  });

  it.each<[string, unknown]>([
    ["an object", { 0: { ...entry("x"), id: "a" } }],
    ["a text", "history"],
    ["a number", 5],
  ])("a stored history that is %s reads as empty and is left as it is", async (_, history) => {
    core.file().history = history;
    await expect(loadHistory()).resolves.toEqual([]);
    expect(core.file().history).toEqual(history);
    expect(core.callsOf("plugin:store|set")).toHaveLength(0);
  });

  it("entries that are not well formed are skipped; the next save keeps the others", async () => {
    const good = { ...entry("good"), id: "g" };
    core.file().history = [
      { ...entry("a"), id: "t", text: 5 },
      good,
      null,
      7,
      ["x"],
      entry("no id"),
      { ...entry("b"), id: "d", duration: "2" },
      { ...entry("c"), id: "p", wasPolished: 1 },
      { ...entry("d"), id: "s", timestamp: null },
    ];
    await expect(loadHistory()).resolves.toEqual([good]);
    expect(historyTotals(await loadHistory())).toMatchObject({ recordings: 1, words: "1" });
    expect(core.callsOf("plugin:store|set")).toHaveLength(0);

    await saveToHistory(entry("new"));
    expect(stored().map((e) => e.text)).toEqual(["new", "good"]);
  });
});

describe("totals and labels", () => {
  it.each([
    ["", 0],
    ["   \n\t ", 0],
    ["  two   words ", 2],
    ["one\ntwo\tthree", 3],
  ])("%j has %i words", (text, words) => expect(countWords(text)).toBe(words));

  it.each([
    [0, "0m"],
    [1000, "18m"],
    [2727, "50m"],
    [4000, "1h"],
    [6000, "2h"],
  ])("%i words save %s", (words, shown) => expect(timeSaved(words)).toBe(shown));

  it("sums the words over the entries with digit grouping", () => {
    const words = "w ".repeat(1500);
    const totals = historyTotals([
      { ...entry(words), id: "1" },
      { ...entry("a b"), id: "2" },
    ]);
    expect(totals).toEqual({ recordings: 2, words: (1502).toLocaleString(), timeSaved: "28m" });
  });

  it("shows only the time for today and month, day and time for an earlier day", () => {
    const now = new Date(2026, 5, 10, 18, 0);
    const today = new Date(2026, 5, 10, 9, 5).getTime();
    const earlier = new Date(2026, 4, 3, 9, 5).getTime();
    const time = new Date(today).toLocaleTimeString(undefined, {
      hour: "2-digit",
      minute: "2-digit",
    });
    expect(timeLabel(today, now)).toBe(time);
    expect(timeLabel(earlier, now)).not.toBe(time);
    expect(timeLabel(earlier, now)).toContain(
      new Date(earlier).toLocaleString(undefined, { month: "short" }),
    );
    expect(timeLabel(earlier, now)).toContain("3");
  });
});
