// The history panel: totals, the entries newest first, copy and delete per entry.
import { Check, Clock, Copy, Trash2, X } from "lucide-react";
import { motion, AnimatePresence } from "motion/react";
import { useEffect, useRef, useState } from "react";

import { withoutControlCharacters } from "../lib/cleanText";
import { writeClipboard } from "../lib/clipboard";
import { deleteHistoryEntry, loadHistory, type HistoryEntry } from "./historyStore";
import { historyTotals, timeLabel } from "./historyTotals";

function Totals({ entries }: { entries: HistoryEntry[] }) {
  const totals = historyTotals(entries);
  const column = (value: string | number, label: string, colour = "text-white") => (
    <div className="text-center">
      <div className={`text-lg font-semibold ${colour}`}>{value}</div>
      <div className="text-[10px] tracking-wider text-gray-500 uppercase">{label}</div>
    </div>
  );
  return (
    <div className="grid grid-cols-3 border-b border-white/5 px-4 py-3">
      {column(totals.recordings, "Recordings")}
      {column(totals.words, "Words")}
      {column(totals.timeSaved, "Time Saved", "text-cyan-400")}
    </div>
  );
}

function Entry(props: {
  entry: HistoryEntry;
  copied: boolean;
  onCopy: () => void;
  onDelete: () => void;
}) {
  const { entry, copied, onCopy, onDelete } = props;
  const button =
    "flex size-6 items-center justify-center rounded-md text-gray-400 hover:bg-white/10 hover:text-white";
  return (
    <li className="group flex gap-2 px-4 py-3">
      <div className="min-w-0 flex-1">
        <p className="line-clamp-3 text-sm break-words text-gray-200">{entry.text}</p>
        <div className="mt-1 flex gap-2 text-xs text-gray-500">
          <span>{timeLabel(entry.timestamp)}</span>
          {entry.wasPolished && <span className="text-purple-400">✨ Polished</span>}
        </div>
      </div>
      <div className="flex shrink-0 gap-1 opacity-0 transition-opacity group-hover:opacity-100">
        <button type="button" title="Copy" className={button} onClick={onCopy}>
          {copied ? <Check size={13} className="text-green-400" /> : <Copy size={13} />}
        </button>
        <button
          type="button"
          title="Delete"
          className={`${button} hover:text-red-400`}
          onClick={onDelete}
        >
          <Trash2 size={13} />
        </button>
      </div>
    </li>
  );
}

const COPIED_MARK_MS = 2000;

export interface HistoryPanelProps {
  isOpen: boolean;
  onClose: () => void;
}

export default function HistoryPanel({ isOpen, onClose }: HistoryPanelProps) {
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  useEffect(() => {
    if (!isOpen) return;
    loadHistory().then(setEntries, (error) => console.error("Failed to load history:", error));
  }, [isOpen]);

  // The mark says the text is on the clipboard, so it waits for the write; each copy shows it
  // for the full 2 seconds.
  // The file may hold a text that never passed the page's cleaning (an older version's, or one
  // edited by hand): it is cleaned on its way to the clipboard, as every other text is.
  const copy = async (entry: HistoryEntry) => {
    try {
      await writeClipboard(withoutControlCharacters(entry.text));
    } catch (error) {
      console.error("Failed to copy to clipboard:", error);
      return;
    }
    clearTimeout(copiedTimer.current);
    setCopiedId(entry.id);
    copiedTimer.current = setTimeout(() => setCopiedId(null), COPIED_MARK_MS);
  };
  const remove = (id: string) =>
    deleteHistoryEntry(id).then(setEntries, (error) =>
      console.error("Failed to delete entry:", error),
    );

  return (
    <AnimatePresence>
      {isOpen && (
        <motion.aside
          data-testid="history-panel"
          initial={{ x: "100%" }}
          animate={{ x: 0 }}
          exit={{ x: "100%" }}
          transition={{ type: "spring", damping: 25, stiffness: 300 }}
          className="fixed top-0 right-0 z-40 h-full w-80 overflow-y-auto border-l border-white/5 bg-[#030303] shadow-2xl"
        >
          <header className="sticky top-0 z-10 flex items-center justify-between bg-[#030303] px-4 py-3">
            <h2 className="text-lg font-semibold text-white">History</h2>
            <button
              type="button"
              title="Close"
              onClick={onClose}
              className="flex size-7 items-center justify-center rounded-md text-gray-400 hover:bg-white/10 hover:text-white"
            >
              <X size={16} />
            </button>
          </header>
          {entries.length === 0 ? (
            <div className="flex flex-col items-center justify-center gap-1 px-4 py-6 text-center">
              <Clock size={28} className="text-gray-600" />
              <p className="text-sm font-medium text-gray-300">No history yet</p>
              <p className="text-xs text-gray-500">Your transcriptions will appear here</p>
            </div>
          ) : (
            <>
              <Totals entries={entries} />
              <ul className="divide-y divide-white/5">
                {entries.map((entry) => (
                  <Entry
                    key={entry.id}
                    entry={entry}
                    copied={copiedId === entry.id}
                    onCopy={() => void copy(entry)}
                    onDelete={() => void remove(entry.id)}
                  />
                ))}
              </ul>
            </>
          )}
        </motion.aside>
      )}
    </AnimatePresence>
  );
}
