// The settings screen: a panel that fills the window, the tab column on the left and the
// chosen tab on the right. It stays mounted for the page's life and draws nothing while
// closed, so its tab, key field and dialogs are as the user left them.
import { Key, Mic, Monitor, Settings, Sparkles, X } from "lucide-react";
import { motion } from "motion/react";
import { useState, type MouseEvent } from "react";

import { ApiKeyGuide } from "../guide/ApiKeyGuide";
import { pageWindow } from "../lib/pageWindow";
import { TabButton } from "../widgets/TabButton";
import { ClearDataDialog } from "./ClearDataDialog";
import { useSettingsStore } from "./settingsStore";
import { AdvancedTab } from "./tabs/AdvancedTab";
import { ApiTab } from "./tabs/ApiTab";
import { AudioTab } from "./tabs/AudioTab";
import { PolishTab } from "./tabs/PolishTab";
import { useApiKeyField } from "./useApiKeyField";
import { useMicTestLevel } from "./useMicTestLevel";

export type SettingsTab = "audio" | "api" | "polish" | "advanced";

export interface SettingsViewProps {
  isOpen: boolean;
  onClose: () => void;
  initialTab?: SettingsTab;
}

const tabs = [
  { id: "audio", title: "Audio Settings", icon: Mic },
  { id: "api", title: "API Configuration", icon: Key },
  { id: "polish", title: "AI Polish", icon: Sparkles },
  { id: "advanced", title: "Advanced", icon: Monitor },
] as const;

// A left press on the strip itself moves the window; its title lets the pointer through.
function dragWindow(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  pageWindow.startDragging().catch((error) => console.error("Failed to drag the window:", error));
}

export default function SettingsView({ isOpen, onClose, initialTab }: SettingsViewProps) {
  const [tab, setTab] = useState<SettingsTab>(isOpen && initialTab ? initialTab : "audio");
  // Each opening, and each new tab asked for while open, shows the tab asked for.
  const [asked, setAsked] = useState({ isOpen, initialTab });
  if (asked.isOpen !== isOpen || asked.initialTab !== initialTab) {
    setAsked({ isOpen, initialTab });
    if (isOpen && initialTab) setTab(initialTab);
  }
  const [guideOpen, setGuideOpen] = useState(false);
  const [clearOpen, setClearOpen] = useState(false);
  const audioDevice = useSettingsStore((s) => s.audioDevice);
  const provider = useSettingsStore((s) => s.apiProvider);
  const micLevel = useMicTestLevel(isOpen, audioDevice);
  const keyField = useApiKeyField(isOpen);

  if (!isOpen) return null;
  const current = tabs.find((t) => t.id === tab)!;

  return (
    <>
      <motion.div
        data-testid="settings-backdrop"
        className="fixed inset-0 z-40 bg-black/60 backdrop-blur-sm"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        onClick={onClose}
      />
      <motion.div
        role="dialog"
        aria-label="Settings"
        className="fixed inset-0 z-40 flex overflow-hidden border border-white/5 bg-[#030303]"
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        onClick={(e) => e.stopPropagation()}
      >
        <nav className="flex w-16 shrink-0 flex-col items-center gap-2 border-r border-white/5 bg-white/[0.02] py-4">
          <div className="mb-2 flex size-10 items-center justify-center rounded-lg bg-white/5 text-gray-400">
            <Settings size={20} />
          </div>
          {tabs.map((t) => (
            <TabButton
              key={t.id}
              active={tab === t.id}
              onClick={() => setTab(t.id)}
              label={t.title}
              icon={t.icon}
            />
          ))}
        </nav>

        <div className="flex min-w-0 flex-1 flex-col">
          <header
            data-testid="settings-header"
            onMouseDown={dragWindow}
            className="flex h-20 shrink-0 items-center justify-between border-b border-white/5 px-8"
          >
            <h2 className="pointer-events-none text-2xl font-bold text-white">{current.title}</h2>
            <button
              type="button"
              aria-label="Close"
              onClick={onClose}
              className="flex size-8 items-center justify-center rounded-lg text-gray-400 transition-colors hover:bg-white/5 hover:text-white"
            >
              <X size={18} />
            </button>
          </header>

          {/* Keyed by the tab, so that each tab opens at its top. */}
          <div key={tab} className="flex-1 overflow-y-auto p-8">
            {tab === "audio" && <AudioTab micLevel={micLevel} />}
            {tab === "api" && <ApiTab keyField={keyField} onOpenGuide={() => setGuideOpen(true)} />}
            {tab === "polish" && <PolishTab />}
            {tab === "advanced" && <AdvancedTab onClearAll={() => setClearOpen(true)} />}
          </div>
        </div>

        <ClearDataDialog isOpen={clearOpen} onClose={() => setClearOpen(false)} />
      </motion.div>
      <ApiKeyGuide isOpen={guideOpen} onClose={() => setGuideOpen(false)} provider={provider} />
    </>
  );
}
