// Choosing the speech provider and saving its key.
import { Key } from "lucide-react";

import { GROQ_KEY_PREFIX, OPENAI_API_KEYS_URL, OPENAI_KEY_PREFIX } from "../../lib/providerKeys";
import { useSettingsStore } from "../../settings/settingsStore";
import { primaryButton, StepHeading } from "./StepParts";

const providerButtons = [
  { name: "Groq", line: "Fastest", provider: "groq", model: "whisper-large-v3-turbo" },
  { name: "OpenAI", line: "Standard", provider: "openai", model: "whisper-1" },
  { name: "Custom", line: "Ollama etc", provider: "custom", model: "whisper" },
];

const MIN_KEY_LENGTH = 5;

export interface ApiStepProps {
  keyInput: string;
  onKeyInput: (text: string) => void;
  showKey: boolean;
  onToggleShowKey: () => void;
  onOpenGuide: () => void;
  onNext: () => void;
}

export function ApiStep(props: ApiStepProps) {
  const provider = useSettingsStore((s) => s.apiProvider);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const placeholder =
    provider === "groq"
      ? `${GROQ_KEY_PREFIX}...`
      : provider === "openai"
        ? `${OPENAI_KEY_PREFIX}...`
        : "API key (if required)";
  const canContinue = provider === "custom" || props.keyInput.length >= MIN_KEY_LENGTH;

  // A key made only of blanks is not saved; a failed save keeps the user on this step.
  const connect = async () => {
    if (props.keyInput.trim()) {
      const { apiProvider, setProviderApiKey } = useSettingsStore.getState();
      try {
        await setProviderApiKey(apiProvider, props.keyInput);
      } catch {
        return;
      }
    }
    props.onNext();
  };

  return (
    <div className="flex h-full flex-col">
      <StepHeading
        icon={Key}
        tint="blue"
        title="Connect Intelligence"
        line="Choose your provider and enter your API key."
      />

      <div className="mt-8 flex flex-col gap-2">
        <span className="text-sm font-medium text-gray-400">API Provider</span>
        <div className="grid grid-cols-3 gap-3">
          {providerButtons.map((button) => {
            const chosen = button.provider === provider;
            return (
              <button
                key={button.provider}
                type="button"
                aria-pressed={chosen}
                onClick={() => {
                  void setSetting("apiProvider", button.provider);
                  void setSetting("sttModel", button.model);
                }}
                className={`flex flex-col items-center gap-0.5 rounded-xl border py-3 transition-colors ${
                  chosen
                    ? "border-blue-500 bg-blue-500/10 text-blue-400"
                    : "border-white/10 bg-neutral-900 text-gray-400 hover:bg-neutral-800"
                }`}
              >
                <span className="text-sm font-bold">{button.name}</span>
                <span className="text-xs opacity-70">{button.line}</span>
              </button>
            );
          })}
        </div>
      </div>

      <div className="mt-6 flex flex-col gap-2">
        <label htmlFor="onboarding-key" className="text-sm font-medium text-gray-400">
          API Key
        </label>
        <div className="relative">
          <input
            id="onboarding-key"
            type={props.showKey ? "text" : "password"}
            value={props.keyInput}
            placeholder={placeholder}
            onChange={(e) => props.onKeyInput(e.target.value)}
            autoComplete="off"
            spellCheck={false}
            className="w-full rounded-xl border border-white/10 bg-neutral-900 py-3 pr-16 pl-4 font-mono text-sm text-white outline-none focus:border-blue-500/60"
          />
          <button
            type="button"
            onClick={props.onToggleShowKey}
            className="absolute top-1/2 right-3 -translate-y-1/2 text-xs font-medium text-gray-400 hover:text-white"
          >
            {props.showKey ? "Hide" : "Show"}
          </button>
        </div>
        <p className="text-xs text-gray-500">
          Don't have a key?{" "}
          {provider === "groq" ? (
            <button type="button" onClick={props.onOpenGuide} className="text-blue-400 hover:underline">
              How to get one →
            </button>
          ) : provider === "openai" ? (
            <a href={OPENAI_API_KEYS_URL} target="_blank" rel="noreferrer" className="text-blue-400 hover:underline">
              Get one from OpenAI
            </a>
          ) : (
            "Configure your local endpoint in Settings later."
          )}
        </p>
      </div>

      <div className="mt-auto flex justify-end pt-6">
        <button type="button" disabled={!canContinue} onClick={() => void connect()} className={primaryButton}>
          Connect & Continue
        </button>
      </div>
    </div>
  );
}
