// The hotkey's route under the hotkey, against a fake core.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { HotkeyRoute } from "../lib/commands";
import { core } from "../test/fakeCore";
import { HotkeyRouteNote } from "./HotkeyRouteNote";

vi.mock("../lib/bridge", async () => (await import("../test/fakeCore")).bridgeModule);

const base: HotkeyRoute = {
  route: "command",
  hotkey: "Ctrl+Shift+Space",
  desktop: "other",
  toggleCommand: "/usr/bin/quillwave --toggle",
  cancelCommand: "/usr/bin/quillwave --cancel",
  configLine: "",
  trigger: "",
  problem: "",
};

beforeEach(() => core.reset());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function shown(route: HotkeyRoute | null) {
  core.on("get_hotkey_route", () => route);
  render(<HotkeyRouteNote />);
  await act(async () => {});
  return screen.queryByTestId("hotkey-route")?.textContent ?? null;
}

describe("the hotkey's route", () => {
  it("says nothing where the key grab serves", async () => {
    expect(await shown({ ...base, route: "keyGrab" })).toBeNull();
    cleanup();
    expect(await shown(null)).toBeNull();
  });

  it("shows the trigger the desktop gave, and how Escape works there", async () => {
    const text = await shown({ ...base, route: "portal", trigger: "Meta+D" });
    expect(text).toContain("The desktop binds the hotkey in every application: Meta+D.");
    expect(text).toContain("bind /usr/bin/quillwave --cancel to a key of your choice");
  });

  it.each([
    [
      { desktop: "sway", configLine: "bindsym Ctrl+Shift+space exec q --toggle" },
      "add this line to your sway config: bindsym Ctrl+Shift+space exec q --toggle",
    ],
    [
      {},
      "bind Ctrl+Shift+Space in your desktop's keyboard settings to the command /usr/bin/quillwave --toggle",
    ],
    [
      { problem: "the request to bind it was declined" },
      "did not take it: the request to bind it was declined.",
    ],
  ] as const)("shows the command to bind (%o)", async (change, expected) => {
    expect(await shown({ ...base, ...change } as HotkeyRoute)).toContain(expected);
  });

  it("adds GNOME's shortcut only on the click, and removes it again", async () => {
    const gnome = { ...base, desktop: "gnome" } as const;
    core.on("add_gnome_shortcut", () => ({ ...gnome, gnomeShortcut: { status: "added" } }));
    core.on("remove_gnome_shortcut", () => ({ ...gnome, gnomeShortcut: { status: "absent" } }));
    await shown({ ...gnome, gnomeShortcut: { status: "absent" } });
    expect(core.callsOf("add_gnome_shortcut")).toHaveLength(0);
    await act(
      async () => void fireEvent.click(screen.getByRole("button", { name: "Add GNOME Shortcut" })),
    );
    expect(core.callsOf("add_gnome_shortcut")).toHaveLength(1);
    await act(
      async () =>
        void fireEvent.click(screen.getByRole("button", { name: "Remove GNOME Shortcut" })),
    );
    expect(core.callsOf("remove_gnome_shortcut")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Add GNOME Shortcut" })).toBeTruthy();
  });

  it("names the GNOME shortcut that has the chord and offers no button over it", async () => {
    const text = await shown({
      ...base,
      desktop: "gnome",
      gnomeShortcut: { status: "taken", takenBy: "Launcher" },
    });
    expect(text).toContain("Ctrl+Shift+Space is already the GNOME shortcut “Launcher”");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("says a refused change beside the buttons", async () => {
    core.fail("add_gnome_shortcut", "GNOME's settings refused the shortcut");
    await shown({ ...base, desktop: "gnome", gnomeShortcut: { status: "absent" } });
    await act(
      async () => void fireEvent.click(screen.getByRole("button", { name: "Add GNOME Shortcut" })),
    );
    expect(screen.getByRole("alert").textContent).toBe("GNOME's settings refused the shortcut");
  });

  it("follows the route once the core has settled it", async () => {
    let route: HotkeyRoute = { ...base, route: "pending" };
    core.on("get_hotkey_route", () => route);
    render(<HotkeyRouteNote />);
    await act(async () => {});
    expect(screen.queryByTestId("hotkey-route")).toBeNull();
    route = { ...base, route: "portal", trigger: "Ctrl+Shift+Space" };
    await act(async () => core.emit("hotkey-route-changed", route));
    await act(async () => {});
    expect(screen.getByTestId("hotkey-route").textContent).toContain("every application");
  });
});
