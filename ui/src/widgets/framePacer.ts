// Hands on the latest of a value that changes faster than the screen: at most once per
// animation frame and at most `perSecond` times a second, the last value always included.
// The audio levels come a hundred times a second; the meters draw them at the screen's pace.
export interface FramePacer<T> {
  set(value: T): void;
  cancel(): void;
}

// Frame times follow the display's period only nearly: a frame this much early is still due.
const FRAME_SLACK_MS = 1;

export function createFramePacer<T>(draw: (value: T) => void, perSecond = 30): FramePacer<T> {
  const interval = 1000 / perSecond;
  let latest: T;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastDrawn = -Infinity;
  const untilDue = (now: number) => lastDrawn + interval - FRAME_SLACK_MS - now;
  // Until a draw is due the page sleeps on a timer, not on frame after frame.
  const askForFrame = () => {
    timer = null;
    const wait = untilDue(performance.now());
    if (wait > 0) timer = setTimeout(askForFrame, wait);
    else frame = requestAnimationFrame(onFrame);
  };
  const onFrame = (now: number) => {
    frame = null;
    if (untilDue(now) > 0) return askForFrame();
    lastDrawn = now;
    draw(latest);
  };
  return {
    set(value) {
      latest = value;
      if (frame === null && timer === null) askForFrame();
    },
    cancel() {
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      frame = timer = null;
    },
  };
}
