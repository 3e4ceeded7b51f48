// The glowing disc behind the bar's content: breathing red while recording, a still purple
// otherwise. A gradient that the CSS animation scales and fades, which runs only while recording.
export function BarGlow({ recording }: { recording: boolean }) {
  return (
    <div
      aria-hidden
      className={`pointer-events-none absolute top-1/2 left-1/2 -z-10 size-75 -translate-1/2 rounded-full ${
        recording ? "animate-breathe glow-recording" : "glow-idle opacity-50"
      }`}
    />
  );
}
