// The advanced tab: launch at login, history, auto-copy, and the way to "Clear All Data".
import type { ReactNode } from "react";

import { disableAutostart, enableAutostart } from "../../lib/shellPlugins";
import { Tooltip } from "../../widgets/Tooltip";
import { useSettingsStore } from "../settingsStore";
import { Switch } from "../Switch";

// The login item is switched first; the setting follows only when the system agreed.
async function toggleLaunchAtLogin(): Promise<void> {
  const { startOnBoot, setStartOnBoot } = useSettingsStore.getState();
  try {
    await (startOnBoot ? disableAutostart() : enableAutostart());
  } catch (error) {
    console.error("Failed to toggle autostart:", error);
    return;
  }
  await setStartOnBoot(!startOnBoot);
}

function SwitchRow(props: {
  label: string;
  line?: string;
  checked: boolean;
  tooltip: [whileOn: string, whileOff: string];
  onToggle: () => void;
}): ReactNode {
  return (
    <div className="flex items-center justify-between gap-4 rounded-lg border border-white/5 bg-white/[0.03] p-4">
      <div>
        <div className="text-sm text-white">{props.label}</div>
        {props.line && <div className="text-xs text-gray-500">{props.line}</div>}
      </div>
      <Tooltip content={props.checked ? props.tooltip[0] : props.tooltip[1]} side="left">
        <Switch label={props.label} checked={props.checked} onToggle={props.onToggle} />
      </Tooltip>
    </div>
  );
}

export function AdvancedTab({ onClearAll }: { onClearAll: () => void }) {
  const startOnBoot = useSettingsStore((s) => s.startOnBoot);
  const keepHistory = useSettingsStore((s) => s.keepHistory);
  const autoCopy = useSettingsStore((s) => s.autoCopy);
  const setKeepHistory = useSettingsStore((s) => s.setKeepHistory);
  const setSetting = useSettingsStore((s) => s.setSetting);

  return (
    <div className="flex flex-col gap-6">
      <div>
        <h3 className="text-lg font-semibold text-white">Advanced</h3>
        <p className="text-sm text-gray-500">Power user settings and data management.</p>
      </div>
      <div className="flex flex-col gap-3">
        <SwitchRow
          label="Launch at Login"
          checked={startOnBoot}
          tooltip={["Disable auto-start", "Enable auto-start"]}
          onToggle={() => void toggleLaunchAtLogin()}
        />
        <SwitchRow
          label="Keep History"
          checked={keepHistory}
          tooltip={["Disable history", "Enable history"]}
          onToggle={() => void setKeepHistory(!keepHistory)}
        />
        <SwitchRow
          label="Auto-Copy to Clipboard"
          line="Automatically copy transcription after each recording"
          checked={autoCopy}
          tooltip={["Disable auto-copy", "Enable auto-copy"]}
          onToggle={() => void setSetting("autoCopy", !autoCopy)}
        />
      </div>
      <div className="border-t border-white/10 pt-6">
        <button
          type="button"
          onClick={onClearAll}
          className="text-sm font-medium text-red-400 transition-colors hover:text-red-300"
        >
          Clear All Data
        </button>
      </div>
    </div>
  );
}
