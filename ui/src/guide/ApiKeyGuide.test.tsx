import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { core } from "../test/fakeCore";
import { ApiKeyGuide } from "./ApiKeyGuide";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

const writeText = vi.fn<(text: string) => Promise<void>>();
const onClose = vi.fn();

beforeEach(() => {
  core.reset();
  writeText.mockReset().mockResolvedValue();
  onClose.mockReset();
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const copyButton = () => screen.getByTitle("Copy to clipboard");

describe("ApiKeyGuide", () => {
  it("shows five numbered steps, with the key's form, and nothing while closed", () => {
    const { rerender } = render(<ApiKeyGuide isOpen={false} onClose={onClose} />);
    expect(document.body.textContent).toBe("");
    rerender(<ApiKeyGuide isOpen onClose={onClose} />);
    expect(screen.getAllByRole("listitem").map((li) => li.firstChild!.textContent)).toEqual([
      "1",
      "2",
      "3",
      "4",
      "5",
    ]);
    expect(screen.getByText("Visit console.groq.com to create your free account")).toBeTruthy();
    expect(screen.getByText('Click "Create API Key" and name it "Quillwave"')).toBeTruthy();
    expect(screen.getByText("Copy and paste the key (starts with gsk_)")).toBeTruthy();
    expect(screen.getByText("gsk_xxxxxxxxxxxx")).toBeTruthy();
  });

  it("keeps the check mark from the first copy until 2 seconds after it", async () => {
    vi.useFakeTimers();
    render(<ApiKeyGuide isOpen onClose={onClose} />);
    fireEvent.click(copyButton());
    expect(writeText).toHaveBeenCalledWith("gsk_xxxxxxxxxxxx");
    expect(screen.getByTestId("copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    fireEvent.click(copyButton());
    await act(() => vi.advanceTimersByTimeAsync(990));
    expect(screen.getByTestId("copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(screen.queryByTestId("copied")).toBeNull();
  });

  it("shows the mark even when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(<ApiKeyGuide isOpen onClose={onClose} />);
    await act(async () => void fireEvent.click(copyButton()));
    expect(screen.getByTestId("copied")).toBeTruthy();
  });

  it("opens the console in the browser, in a new webview window only when the shell refuses, and stays open", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue({} as Window);
    render(<ApiKeyGuide isOpen onClose={onClose} />);
    const button = screen.getByRole("button", { name: "Open Groq Console" });
    await act(async () => void fireEvent.click(button));
    expect(core.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([
      { url: "https://console.groq.com" },
    ]);
    expect(open).not.toHaveBeenCalled();

    core.fail("plugin:opener|open_url", "Not allowed to open url https://console.groq.com");
    await act(async () => void fireEvent.click(button));
    expect(open).toHaveBeenCalledWith("https://console.groq.com", "_blank");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();
    expect(writeText).not.toHaveBeenCalled();
  });

  it.each([
    [
      "copies the address and says so",
      undefined,
      "No web browser is set up: the address is copied",
    ],
    ["says so when the copy fails too", new Error("denied"), "No web browser is set up"],
  ])("with no browser and no webview window, %s", async (_, copyFailure, note) => {
    vi.spyOn(window, "open").mockReturnValue(null);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    if (copyFailure) writeText.mockRejectedValue(copyFailure);
    core.fail("plugin:opener|open_url", "Failed to open url https://console.groq.com: no handler");
    render(<ApiKeyGuide isOpen onClose={onClose} />);
    await act(async () =>
      fireEvent.click(screen.getByRole("button", { name: "Open Groq Console" })),
    );
    expect(writeText).toHaveBeenCalledWith("https://console.groq.com");
    expect(screen.getByRole("status").textContent).toBe(note);
  });

  it("closes from the x, the backdrop and the footer, not from a click in the card", () => {
    render(<ApiKeyGuide isOpen onClose={onClose} />);
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByTestId("guide-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: /I have my key/ }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
