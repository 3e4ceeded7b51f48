// The value as the screen last drew it: it follows `value` through a frame pacer.
import { useEffect, useState } from "react";

import { createFramePacer } from "./framePacer";

export function usePaced<T>(value: T, perSecond = 30): T {
  const [drawn, setDrawn] = useState(value);
  const [pacer] = useState(() => createFramePacer<T>(setDrawn, perSecond));
  // Every change is handed on, one back to the drawn value too: a frame still to come would
  // otherwise draw the value before it.
  useEffect(() => pacer.set(value), [pacer, value]);
  useEffect(() => () => pacer.cancel(), [pacer]);
  return drawn;
}
