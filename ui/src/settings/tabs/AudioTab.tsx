// The audio tab: hotkey and input device (shown only), language, microphone level, cues and
// the maximum recording length.
import { Mic, Volume2 } from "lucide-react";

import { HotkeyRouteNote } from "../../widgets/HotkeyRouteNote";
import { languages, maxDurationRange } from "../choices";
import { useSettingsStore } from "../settingsStore";
import { Section, sliderClass } from "../Section";
import { SelectField } from "../SelectField";
import { Switch } from "../Switch";

// Seconds as M:SS, for example 5:00 or 0:30.
export function minutesAndSeconds(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

const durationMarks: [label: string, seconds: number][] = [
  ["30s", 30],
  ["2m", 120],
  ["5m", 300],
  ["8m", 480],
  ["10m", 600],
];

export function AudioTab({ micLevel }: { micLevel: number }) {
  const hotkey = useSettingsStore((s) => s.hotkey);
  const language = useSettingsStore((s) => s.language);
  const feedbackOn = useSettingsStore((s) => s.audioFeedbackEnabled);
  const volume = useSettingsStore((s) => s.audioFeedbackVolume);
  const storedDuration = useSettingsStore((s) => s.maxDuration);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const maxDuration = storedDuration || 300;
  const volumePercent = Math.round(volume * 100);

  return (
    <div className="flex flex-col gap-8">
      <Section label="Activation Hotkey">
        <div className="flex h-11 cursor-not-allowed items-center rounded-lg border border-white/10 bg-neutral-900 px-4 font-mono text-sm text-white opacity-70">
          {hotkey}
        </div>
        <HotkeyRouteNote />
      </Section>

      <Section label="Input Device">
        <div className="rounded-lg border border-white/10 bg-neutral-900 px-4 py-3 text-sm text-gray-300">
          Uses System Default Microphone
        </div>
      </Section>

      <Section label="Transcription Language" hint="Applies to both transcription and AI polish.">
        <SelectField
          aria-label="Transcription Language"
          value={language}
          onChange={(e) => void setSetting("language", e.target.value)}
        >
          {languages.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </SelectField>
      </Section>

      <Section label="Microphone Test" hint="Speak into your microphone to see the level.">
        <div className="flex h-12 items-center gap-4 rounded-lg border border-white/10 bg-neutral-900 px-4">
          <Mic
            size={18}
            data-testid="mic-icon"
            className={micLevel > 0.1 ? "text-green-400" : "text-gray-500"}
          />
          <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-neutral-800">
            <div
              data-testid="mic-level"
              className="h-full rounded-full bg-green-500 transition-[width] duration-50 ease-linear"
              style={{ width: `${micLevel * 100}%` }}
            />
          </div>
        </div>
      </Section>

      <Section label="Audio Feedback">
        <div className="flex flex-col gap-4 rounded-lg border border-white/10 bg-neutral-900 p-4">
          <div className="flex items-center gap-4">
            <Volume2 size={18} className="text-gray-400" />
            <div className="flex-1">
              <div className="text-sm text-white">Play sound on record start/stop</div>
              <div className="text-xs text-gray-500">Audio cue when recording begins and ends</div>
            </div>
            <Switch
              label="Play sound on record start/stop"
              checked={feedbackOn}
              onToggle={() => void setSetting("audioFeedbackEnabled", !feedbackOn)}
            />
          </div>
          {feedbackOn && (
            <div className="flex flex-col gap-2 pl-9">
              <div className="flex justify-between text-xs text-gray-400">
                <span>Volume</span>
                <span>{volumePercent}%</span>
              </div>
              <input
                type="range"
                aria-label="Volume"
                min={0}
                max={100}
                step={1}
                value={volumePercent}
                onChange={(e) =>
                  void setSetting("audioFeedbackVolume", Number(e.target.value) / 100)
                }
                className={sliderClass()}
              />
            </div>
          )}
        </div>
      </Section>

      <Section
        label="Max Recording Duration"
        hint="Recording will automatically stop when this time is reached."
      >
        <div className="flex flex-col gap-2 rounded-lg border border-white/10 bg-neutral-900 p-4">
          <div className="text-right font-mono text-sm text-white">
            {minutesAndSeconds(maxDuration)}
          </div>
          <input
            type="range"
            aria-label="Max Recording Duration"
            min={maxDurationRange.min}
            max={maxDurationRange.max}
            step={30}
            value={maxDuration}
            onChange={(e) => void setSetting("maxDuration", Number(e.target.value))}
            className={sliderClass()}
          />
          <div className="relative h-4 text-[10px] text-gray-500">
            {durationMarks.map(([label, seconds]) => {
              const at = ((seconds - 30) / 570) * 100;
              // The end marks sit flush with the ends, the others centred on their place.
              const place =
                at === 0 ? { left: 0 } : at === 100 ? { right: 0 } : { left: `${at.toFixed(1)}%` };
              return (
                <span
                  key={label}
                  className={`absolute ${at > 0 && at < 100 ? "-translate-x-1/2" : ""}`}
                  style={place}
                >
                  {label}
                </span>
              );
            })}
          </div>
        </div>
      </Section>
    </div>
  );
}
