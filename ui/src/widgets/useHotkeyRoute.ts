// The hotkey's route as the core reports it, kept current: the core settles it once at start
// (the desktop's portal may take a while to answer) and says so with `hotkey-route-changed`.
import { useCallback, useEffect, useState } from "react";

import { listen } from "../lib/bridge";
import {
  addGnomeShortcut,
  getHotkeyRoute,
  type HotkeyRoute,
  removeGnomeShortcut,
} from "../lib/commands";

export function useHotkeyRoute() {
  const [route, setRoute] = useState<HotkeyRoute | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const settled = listen<HotkeyRoute>("hotkey-route-changed", () => {
      void getHotkeyRoute().then((next) => live && setRoute(next));
    });
    getHotkeyRoute()
      .then((next) => live && setRoute(next))
      .catch((e: unknown) => console.error("Hotkey route unknown:", e));
    return () => {
      live = false;
      void settled.then((unlisten) => unlisten());
    };
  }, []);

  // The change answers the route anew; a refusal is said beside the buttons.
  const change = useCallback(async (apply: () => Promise<HotkeyRoute>) => {
    setError(null);
    try {
      setRoute(await apply());
    } catch (e) {
      setError(String(e));
    }
  }, []);

  return {
    route,
    error,
    addGnome: () => change(addGnomeShortcut),
    removeGnome: () => change(removeGnomeShortcut),
  };
}
