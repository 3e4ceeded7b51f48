// Opening the desktop's accessibility settings from a button; when this desktop has no settings
// program (or it cannot start) the core says so, and the button's view shows that text.
import { useCallback, useState } from "react";

import { openAccessibilitySettings } from "../lib/commands";

export function useAccessibilitySettings(): { open: () => void; failure: string | null } {
  const [failure, setFailure] = useState<string | null>(null);
  const open = useCallback(() => {
    openAccessibilitySettings().then(
      () => setFailure(null),
      (error: unknown) => {
        console.error("Failed to open accessibility settings:", error);
        setFailure(error instanceof Error ? error.message : String(error));
      },
    );
  }, []);
  return { open, failure };
}
