// The "Paste Failed" card over the bar, and over the settings when a dictation ends there. It
// offers no settings to open: on this desktop a paste fails for want of a focused window, not
// of a permission, and the text is on the clipboard either way. It rises in and sinks out
// without a fade: a card fading over the settings lets their text show through its words.
import { Copy } from "lucide-react";
import { motion } from "motion/react";

export function Toast({ message }: { message: string }) {
  return (
    <div className="pointer-events-none absolute inset-0 z-50 flex items-center justify-center px-2">
      <motion.div
        role="alert"
        initial={{ y: 20 }}
        animate={{ y: 0 }}
        exit={{ y: 20 }}
        className="flex w-full max-w-sm items-center gap-3 rounded-xl border border-orange-500/30 bg-neutral-900 px-3 py-2 shadow-2xl"
      >
        <div className="flex size-8 shrink-0 items-center justify-center rounded-full bg-orange-500/15 text-orange-400">
          <Copy size={15} />
        </div>
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium text-white">Paste Failed</p>
          <p className="text-xs leading-snug text-gray-400">{message}</p>
        </div>
      </motion.div>
    </div>
  );
}
