// "Clear All Data": after confirmation the settings and the history file are emptied and the
// page starts again. The keychain and the login item are left as they are.
import { AnimatePresence, motion } from "motion/react";

import { stopMicTest } from "../lib/commands";
import { reloadPage } from "../lib/reloadPage";
import { openStoreFile, SETTINGS_FILE } from "../lib/storeFile";

const clearedFiles = [SETTINGS_FILE, "history.json"];

export async function clearAllData(): Promise<void> {
  try {
    for (const path of clearedFiles) {
      const file = await openStoreFile(path);
      await file.clear();
      await file.save();
    }
  } catch (error) {
    console.error("Failed to clear data:", error);
  }
}

export interface ClearDataDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

export function ClearDataDialog({ isOpen, onClose }: ClearDataDialogProps) {
  const clear = async () => {
    await clearAllData();
    onClose();
    // The settings' microphone test would outlive the page: nothing of this page stops it later.
    await stopMicTest().catch((error) => console.error("Failed to stop mic test:", error));
    reloadPage();
  };
  return (
    <AnimatePresence>
      {isOpen && (
        <motion.div
          key="clear-backdrop"
          data-testid="clear-backdrop"
          className="absolute inset-0 z-50 flex items-center justify-center bg-black/70 backdrop-blur-sm"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          onClick={onClose}
        >
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-labelledby="clear-title"
            className="w-full max-w-sm rounded-xl border border-white/10 bg-neutral-900 p-6 shadow-2xl"
            initial={{ opacity: 0, scale: 0.95 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.95 }}
            onClick={(e) => e.stopPropagation()}
          >
            <h2 id="clear-title" className="text-lg font-semibold text-white">
              Clear All Data?
            </h2>
            <p className="mt-2 text-sm text-gray-400">
              This will delete your history and reset all settings. This action cannot be undone.
            </p>
            <div className="mt-6 flex justify-end gap-3">
              <button
                type="button"
                onClick={onClose}
                className="rounded-lg px-4 py-2 text-sm text-gray-300 transition-colors hover:bg-white/5"
              >
                Cancel
              </button>
              <button
                type="button"
                onClick={() => void clear()}
                className="rounded-lg border border-red-500/30 bg-red-500/15 px-4 py-2 text-sm font-medium text-red-400 transition-colors hover:bg-red-500/25"
              >
                Clear All
              </button>
            </div>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
