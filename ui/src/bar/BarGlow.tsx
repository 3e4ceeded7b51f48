// The blurred disc behind the bar's content: breathing red while recording, a still purple
// otherwise. A CSS animation, which runs only while recording.
export function BarGlow({ recording }: { recording: boolean }) {
  return (
    <div
      aria-hidden
      className={`pointer-events-none absolute top-1/2 left-1/2 -z-10 -translate-1/2 rounded-full blur-2xl ${
        recording ? "size-30 animate-breathe bg-red-500/30" : "size-32 bg-purple-500/25 opacity-50"
      }`}
    />
  );
}
