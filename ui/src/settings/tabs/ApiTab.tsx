// The API tab: realtime switch, provider, speech model and the provider's key.
import { Activity, Check, CircleAlert, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { OPENAI_KEY_PREFIX, providerInfo } from "../../lib/providers";
import { Tooltip } from "../../widgets/Tooltip";
import { KeyInput } from "../KeyInput";
import { ProviderGrid } from "../ProviderGrid";
import { fieldClass, Section } from "../Section";
import { SelectField } from "../SelectField";
import { useSettingsStore } from "../settingsStore";
import { Switch } from "../Switch";
import type { ApiKeyField } from "../useApiKeyField";

const testLooks = {
  testing: {
    Icon: LoaderCircle,
    text: "Testing Connection...",
    colours: "border-white/10 bg-neutral-900 text-gray-300",
    spin: true,
  },
  success: {
    Icon: Check,
    text: "Connection Successful",
    colours: "border-green-500/30 bg-green-500/10 text-green-400",
    spin: false,
  },
  error: {
    Icon: CircleAlert,
    text: "Connection Failed",
    colours: "border-red-500/30 bg-red-500/10 text-red-400",
    spin: false,
  },
  idle: {
    Icon: Activity,
    text: "Test Connection",
    colours: "border-white/10 bg-neutral-900 text-gray-300 enabled:hover:bg-neutral-800",
    spin: false,
  },
};

// The custom provider's model name. It holds its own text while the user types: the store
// takes a value only after an await, and a field that showed the stored value would be set
// again behind the caret, which then jumps to the end. A change made elsewhere (a provider
// button) shows at once, unless the user is typing in the field.
function ModelNameField() {
  const stored = useSettingsStore((s) => s.sttModel);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const [text, setText] = useState(stored);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (document.activeElement !== field.current) setText(stored);
  }, [stored]);

  return (
    <input
      ref={field}
      aria-label="STT Model"
      value={text}
      placeholder="e.g. whisper-large-v3, whisper"
      onChange={(e) => {
        setText(e.target.value);
        void setSetting("sttModel", e.target.value);
      }}
      className={`${fieldClass} font-mono`}
    />
  );
}

const saveLooks = {
  idle: { Icon: undefined, text: "Save", colour: "text-black" },
  saved: { Icon: Check, text: "Saved", colour: "text-green-700" },
  failed: { Icon: CircleAlert, text: "Save Failed", colour: "text-red-600" },
};

export interface ApiTabProps {
  keyField: ApiKeyField;
  onOpenGuide: () => void;
}

export function ApiTab({ keyField, onOpenGuide }: ApiTabProps) {
  const sttMode = useSettingsStore((s) => s.sttMode);
  const provider = useSettingsStore((s) => s.apiProvider);
  const sttModel = useSettingsStore((s) => s.sttModel);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const realtime = sttMode === "realtime";
  const look = testLooks[keyField.testing ? "testing" : keyField.status];
  const saveLook = saveLooks[keyField.saveStatus];
  // A disabled button takes no pointer events, so for the tooltip the pointer passes through
  // it to the tooltip's own frame.
  const testButton = (
    <button
      type="button"
      disabled={!keyField.canTest}
      onClick={() => void keyField.test()}
      className={`flex h-11 w-full items-center justify-center gap-2 rounded-lg border text-sm font-medium transition-colors disabled:cursor-not-allowed ${
        keyField.testing ? "" : "disabled:opacity-50"
      } ${keyField.untestableReason ? "pointer-events-none" : ""} ${look.colours}`}
    >
      <look.Icon size={16} className={look.spin ? "animate-spin" : undefined} />
      {look.text}
    </button>
  );
  const info = providerInfo(provider);
  const providerModels = info?.models;

  return (
    <div className="flex flex-col gap-8">
      <Section label="Transcription Mode">
        <div className="flex items-center justify-between rounded-lg border border-white/10 bg-neutral-900 p-4">
          <div>
            <div className="text-sm font-medium text-white">Real-time Transcription</div>
            <div className="text-xs text-gray-500">See words appear as you speak.</div>
          </div>
          <Tooltip content="Toggle real-time mode" side="left">
            <Switch
              label="Real-time Transcription"
              tint="purple"
              checked={realtime}
              onToggle={() => void setSetting("sttMode", realtime ? "batch" : "realtime")}
            />
          </Tooltip>
        </div>
      </Section>

      <Section label="API Provider">
        <ProviderGrid place="settings" />
      </Section>

      <Section label="STT Model" hint={info?.modelHint}>
        {providerModels ? (
          <SelectField
            aria-label="STT Model"
            value={sttModel}
            onChange={(e) => void setSetting("sttModel", e.target.value)}
          >
            {providerModels.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </SelectField>
        ) : (
          <ModelNameField />
        )}
      </Section>

      <Section label="API Key">
        <div className="flex gap-3">
          <KeyInput
            place="settings"
            aria-label="API Key"
            value={keyField.text}
            onChange={keyField.setText}
            shown={keyField.shown}
            onToggleShown={keyField.toggleShown}
            placeholder={`${OPENAI_KEY_PREFIX}...`}
          />
          {/* As wide as it is when it reads "Saved", so that the key field keeps its width. */}
          <button
            type="button"
            onClick={() => void keyField.save()}
            className={`flex min-w-[6.5rem] shrink-0 items-center justify-center gap-2 rounded-lg bg-white px-5 text-sm font-semibold transition-colors hover:bg-gray-200 ${saveLook.colour}`}
          >
            {saveLook.Icon && <saveLook.Icon size={16} />}
            {saveLook.text}
          </button>
        </div>
        {keyField.untestableReason ? (
          <Tooltip content={keyField.untestableReason} side="top">
            {testButton}
          </Tooltip>
        ) : (
          testButton
        )}
        {provider === "groq" && (
          <p className="text-xs text-gray-500">
            Need a key?{" "}
            <button
              type="button"
              onClick={onOpenGuide}
              className="text-blue-400 underline-offset-2 hover:underline"
            >
              Learn how to get one →
            </button>
          </p>
        )}
      </Section>
    </div>
  );
}
