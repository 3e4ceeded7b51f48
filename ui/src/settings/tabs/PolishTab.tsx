// The polish tab: the switch, the style preset and the strength of the rewrite.
import { Check, Sparkles } from "lucide-react";

import { Tooltip } from "../../widgets/Tooltip";
import { polishIntensityRange, presets } from "../choices";
import { Section, sliderClass } from "../Section";
import { useSettingsStore } from "../settingsStore";
import { Switch } from "../Switch";

// "Apply Default style" for "Default (Balanced)": the preset's first word only.
export const presetTooltip = (preset: string) => `Apply ${preset.split(" ")[0]} style`;

export function PolishTab() {
  const enabled = useSettingsStore((s) => s.polishEnabled);
  const preset = useSettingsStore((s) => s.polishPreset);
  const intensity = useSettingsStore((s) => s.polishIntensity);
  const setSetting = useSettingsStore((s) => s.setSetting);

  return (
    <div className="flex flex-col gap-8">
      <div className="flex items-center gap-4 rounded-xl border border-purple-500/20 bg-purple-500/10 p-4">
        <div className="flex size-10 items-center justify-center rounded-lg bg-purple-500/20">
          <Sparkles size={20} className="text-purple-400" />
        </div>
        <div className="flex-1">
          <div className="text-sm font-semibold text-white">AI Polish</div>
          <div className="text-xs text-gray-400">Automatically refine your dictation</div>
        </div>
        <Tooltip content={enabled ? "Disable AI Polish" : "Enable AI Polish"} side="left">
          <Switch
            label="AI Polish"
            tint="purple"
            checked={enabled}
            onToggle={() => void setSetting("polishEnabled", !enabled)}
          />
        </Tooltip>
      </div>

      <div
        data-testid="polish-options"
        className={`flex flex-col gap-8 transition-opacity duration-300 ${
          enabled ? "opacity-100" : "pointer-events-none opacity-50"
        }`}
        aria-disabled={!enabled}
      >
        <Section label="Style Preset">
          <div className="flex flex-col gap-3">
            {presets.map((name) => {
              const chosen = name === preset;
              return (
                <Tooltip key={name} content={presetTooltip(name)} side="top">
                  <button
                    type="button"
                    aria-pressed={chosen}
                    tabIndex={enabled ? 0 : -1}
                    onClick={() => void setSetting("polishPreset", name)}
                    className={`flex h-12 w-full items-center justify-between rounded-lg border px-4 text-sm transition-colors ${
                      chosen
                        ? "border-blue-500 bg-linear-to-r from-blue-500/20 to-transparent text-white"
                        : "border-white/10 bg-neutral-900 text-gray-400 hover:bg-neutral-800 hover:text-gray-200"
                    }`}
                  >
                    {name}
                    {chosen && <Check size={16} className="text-blue-400" />}
                  </button>
                </Tooltip>
              );
            })}
          </div>
        </Section>

        <Section
          label="Refinement Intensity"
          value={<span className="font-mono text-sm text-white">{intensity}%</span>}
        >
          <div className="flex flex-col gap-2 rounded-lg border border-white/10 bg-neutral-900 p-4">
            <input
              type="range"
              aria-label="Refinement Intensity"
              min={polishIntensityRange.min}
              max={polishIntensityRange.max}
              step={1}
              value={intensity}
              tabIndex={enabled ? 0 : -1}
              onChange={(e) => void setSetting("polishIntensity", Number(e.target.value))}
              className={sliderClass("purple")}
            />
            <div className="flex justify-between text-[10px] text-gray-500">
              <span>Subtle</span>
              <span>Balanced</span>
              <span>Heavy</span>
            </div>
          </div>
        </Section>
      </div>
    </div>
  );
}
