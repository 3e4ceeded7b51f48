// The settings view's microphone test: it runs for as long as the view is open, on the device
// the settings name, and gives the level of the latest buffer, scaled for the bar, at the
// screen's pace.
import { useEffect, useState } from "react";

import { listen, type UnlistenFn } from "../lib/bridge";
import { startMicTest, stopMicTest } from "../lib/commands";
import { createFramePacer } from "../widgets/framePacer";

export function useMicTestLevel(isOpen: boolean, audioDevice: string): number {
  const [level, setLevel] = useState(0);

  useEffect(() => {
    if (!isOpen) return;
    let ended = false;
    let unlisten: UnlistenFn | undefined;
    const pacer = createFramePacer(setLevel);

    startMicTest(audioDevice === "default" ? null : audioDevice).catch((error) =>
      console.error("Failed to start mic test:", error),
    );
    listen<number>("mic-test-level", ({ payload }) => {
      if (!ended) pacer.set(Math.min(5 * payload, 1));
    }).then(
      // A registration that completes after the run has ended is undone at once.
      (stop) => (ended ? stop() : (unlisten = stop)),
      (error) => console.error("Failed to listen for mic-test-level:", error),
    );

    return () => {
      ended = true;
      pacer.cancel();
      stopMicTest().catch(() => {});
      unlisten?.();
      setLevel(0);
    };
  }, [isOpen, audioDevice]);

  return level;
}
