// What the paste step says of native Wayland windows, against a fake core.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { HotkeyRoute } from "../../lib/commands";
import { core } from "../../test/fakeCore";
import { WaylandPasteNote } from "./WaylandPasteNote";

vi.mock("../../lib/bridge", async () => (await import("../../test/fakeCore")).bridgeModule);

const wayland: HotkeyRoute = {
  route: "command",
  hotkey: "Ctrl+Shift+Space",
  desktop: "other",
  toggleCommand: "quillwave --toggle",
  cancelCommand: "quillwave --cancel",
  configLine: "",
  trigger: "",
  problem: "",
};

beforeEach(() => core.reset());
afterEach(() => cleanup());

async function shown(route: HotkeyRoute | null) {
  core.on("get_hotkey_route", () => route);
  render(<WaylandPasteNote />);
  await act(async () => {});
  return screen.queryByTestId("wayland-paste")?.textContent ?? null;
}

describe("the paste on a Wayland login", () => {
  it("says nothing on an X11 login", async () => {
    expect(await shown(null)).toBeNull();
    cleanup();
    expect(await shown({ ...wayland, route: "keyGrab" })).toBeNull();
  });

  it.each<[HotkeyRoute["desktop"], string[], string[]]>([
    [
      "gnome",
      ["remote-desktop portal, which asks once", "on Debian 12 at each start"],
      ["virtual"],
    ],
    ["kde", ["remote-desktop portal, which asks once"], ["virtual"]],
    ["sway", ["virtual keyboard: nothing to allow"], ["portal"]],
    [
      "other",
      ["virtual keyboard where it has one, or else the desktop's remote-desktop portal"],
      [],
    ],
  ])("on %s tells how the keys are sent", async (desktop, said, unsaid) => {
    const text = await shown({ ...wayland, route: "portal", desktop });
    expect(text).toContain("Native Wayland windows get Shift+Insert through");
    for (const part of said) expect(text).toContain(part);
    for (const part of unsaid) expect(text).not.toContain(part);
  });
});
