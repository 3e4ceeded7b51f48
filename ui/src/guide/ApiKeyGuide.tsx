// A small card that walks the user through getting a Groq API key.
import { ArrowRight, Check, Copy, ExternalLink, Key, X } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

import { writeClipboard } from "../lib/clipboard";
import {
  GROQ_CONSOLE_HOST,
  GROQ_CONSOLE_URL,
  GROQ_KEY_PREFIX,
  type Provider,
} from "../lib/providers";
import { openUrl } from "../lib/shellPlugins";

export interface ApiKeyGuideProps {
  isOpen: boolean;
  onClose: () => void;
  // The chosen provider; the steps are the same for every one.
  provider?: Provider;
}

interface GuideStep {
  title: string;
  description: string;
  action?: string;
  url?: string;
  highlight?: string;
}

export const guideSteps: GuideStep[] = [
  {
    title: "Go to Groq Console",
    description: `Visit ${GROQ_CONSOLE_HOST} to create your free account`,
    action: "Open Groq Console",
    url: GROQ_CONSOLE_URL,
  },
  { title: "Sign Up or Log In", description: "Create a new account with email or Google" },
  { title: "Navigate to API Keys", description: 'Click "API Keys" in the left sidebar' },
  { title: "Create New Key", description: 'Click "Create API Key" and name it "Quillwave"' },
  {
    title: "Copy Your Key",
    description: `Copy and paste the key (starts with ${GROQ_KEY_PREFIX})`,
    highlight: `${GROQ_KEY_PREFIX}${"x".repeat(12)}`,
  },
];

const COPIED_MARK_MS = 2000;

// The system's browser first; the webview's own new window when the shell refuses. False when
// neither opened it.
async function openAddress(url: string): Promise<boolean> {
  try {
    await openUrl(url);
    return true;
  } catch (error) {
    console.warn("Failed to open the address in the browser:", error);
  }
  try {
    return window.open(url, "_blank") !== null;
  } catch {
    return false;
  }
}

// What the step of an address that nothing could open says: the user pastes it by hand.
const NO_BROWSER_COPIED = "No web browser is set up: the address is copied";
const NO_BROWSER = "No web browser is set up";

export function ApiKeyGuide({ isOpen, onClose }: ApiKeyGuideProps) {
  const [copiedStep, setCopiedStep] = useState<number | null>(null);
  const [unopened, setUnopened] = useState<{ step: number; note: string } | null>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  if (!isOpen) return null;

  const copy = (index: number, text: string) => {
    writeClipboard(text).catch(() => {});
    setCopiedStep(index);
    // Every copy starts its own wait; the first to end clears the mark.
    timers.current.push(setTimeout(() => setCopiedStep(null), COPIED_MARK_MS));
  };

  const open = async (index: number, url: string) => {
    if (await openAddress(url)) return setUnopened(null);
    const copied = await writeClipboard(url).then(
      () => true,
      () => false,
    );
    setUnopened({ step: index, note: copied ? NO_BROWSER_COPIED : NO_BROWSER });
  };

  // Drawn at the top of the document, above whichever view opened it: inside a view that moves
  // or clips its content the engine would draw the view's own layers over it.
  return createPortal(
    <motion.div
      data-testid="guide-backdrop"
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      onClick={onClose}
    >
      <motion.div
        role="dialog"
        aria-labelledby="guide-title"
        className="flex max-h-[85vh] w-full max-w-[420px] flex-col overflow-hidden rounded-2xl border border-white/10 bg-[#0a0a0a] shadow-2xl"
        initial={{ opacity: 0, scale: 0.95, y: 10 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        transition={{ type: "spring", damping: 25, stiffness: 300 }}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="flex items-center gap-3 border-b border-white/5 px-5 py-4">
          <div className="flex size-8 items-center justify-center rounded-lg bg-blue-500/15">
            <Key size={16} className="text-blue-400" />
          </div>
          <div className="flex-1">
            <h2 id="guide-title" className="text-sm font-semibold text-white">
              Get API Key
            </h2>
            <div className="flex items-center gap-1.5 text-xs text-gray-500">
              <span className="size-1.5 rounded-full bg-green-500" />
              Free • ~2 mins
            </div>
          </div>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="flex size-7 items-center justify-center rounded-md text-gray-500 transition-colors hover:bg-white/5 hover:text-white"
          >
            <X size={16} />
          </button>
        </header>

        <ol className="flex-1 overflow-y-auto px-5 py-5">
          {guideSteps.map((step, index) => {
            const tinted = index === 0 || step.highlight !== undefined;
            const last = index === guideSteps.length - 1;
            return (
              <li key={step.title} className="group relative flex gap-4 pb-5 last:pb-0">
                <div
                  className={`relative z-10 flex size-6 shrink-0 items-center justify-center rounded-full text-xs font-semibold transition-colors ${
                    tinted
                      ? "bg-blue-500/20 text-blue-400"
                      : "bg-neutral-800 text-gray-400 group-hover:bg-neutral-700 group-hover:text-gray-300"
                  }`}
                >
                  {index + 1}
                </div>
                <div className="min-w-0 flex-1 pt-0.5">
                  <div
                    className={`text-sm font-medium ${index === 0 ? "text-white" : "text-gray-300"}`}
                  >
                    {step.title}
                  </div>
                  <p className="mt-0.5 text-xs text-gray-500">{step.description}</p>
                  {step.url && (
                    <button
                      type="button"
                      onClick={() => void open(index, step.url!)}
                      className="mt-3 inline-flex items-center gap-2 rounded-lg border border-blue-500/30 bg-blue-500/10 px-3 py-1.5 text-xs font-medium text-blue-400 transition-colors hover:bg-blue-500/20"
                    >
                      {step.action}
                      <ExternalLink
                        size={12}
                        className="transition-transform group-hover:translate-x-0.5"
                      />
                    </button>
                  )}
                  {unopened?.step === index && (
                    <p role="status" className="mt-2 text-xs text-orange-300">
                      {unopened.note}
                    </p>
                  )}
                  {step.highlight && (
                    <div className="mt-3 flex items-center gap-2">
                      <code className="min-w-0 flex-1 truncate rounded-md border border-white/5 bg-neutral-900 px-3 py-1.5 font-mono text-xs text-gray-300">
                        {step.highlight}
                      </code>
                      <button
                        type="button"
                        title="Copy to clipboard"
                        onClick={() => copy(index, step.highlight!)}
                        className="flex size-7 items-center justify-center rounded-md text-gray-400 transition-colors hover:bg-white/5 hover:text-white"
                      >
                        {copiedStep === index ? (
                          <Check size={14} className="text-green-400" data-testid="copied" />
                        ) : (
                          <Copy size={14} />
                        )}
                      </button>
                    </div>
                  )}
                </div>
                {/* The line to the next step's number: each step draws its own piece, so the
                    line ends at the last number however the list scrolls. */}
                {!last && <div className="absolute top-6 bottom-0 left-[11px] w-px bg-white/10" />}
              </li>
            );
          })}
        </ol>

        <footer className="border-t border-white/5 p-4">
          <button
            type="button"
            onClick={onClose}
            className="flex h-10 w-full items-center justify-center gap-2 rounded-lg bg-white text-sm font-semibold text-black transition-colors hover:bg-gray-200"
          >
            I have my key
            <ArrowRight size={16} />
          </button>
        </footer>
      </motion.div>
    </motion.div>,
    document.body,
  );
}
