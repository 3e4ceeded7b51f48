// Choosing the speech provider and saving its key.
import { Key } from "lucide-react";

import { OPENAI_API_KEYS_URL, providerInfo } from "../../lib/providers";
import { KeyInput } from "../../settings/KeyInput";
import { ProviderGrid } from "../../settings/ProviderGrid";
import { useSettingsStore } from "../../settings/settingsStore";
import { primaryButton, StepHeading } from "./StepParts";

const MIN_KEY_LENGTH = 5;
const UNKNOWN_PROVIDER_PLACEHOLDER = "API key (if required)";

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
  const placeholder = providerInfo(provider)?.keyPlaceholder ?? UNKNOWN_PROVIDER_PLACEHOLDER;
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
        <ProviderGrid place="onboarding" />
      </div>

      <div className="mt-6 flex flex-col gap-2">
        <label htmlFor="onboarding-key" className="text-sm font-medium text-gray-400">
          API Key
        </label>
        <KeyInput
          place="onboarding"
          id="onboarding-key"
          value={props.keyInput}
          onChange={props.onKeyInput}
          shown={props.showKey}
          onToggleShown={props.onToggleShowKey}
          placeholder={placeholder}
        />
        <p className="text-xs text-gray-500">
          Don't have a key?{" "}
          {provider === "groq" ? (
            <button
              type="button"
              onClick={props.onOpenGuide}
              className="text-blue-400 hover:underline"
            >
              How to get one →
            </button>
          ) : provider === "openai" ? (
            <a
              href={OPENAI_API_KEYS_URL}
              target="_blank"
              rel="noreferrer"
              className="text-blue-400 hover:underline"
            >
              Get one from OpenAI
            </a>
          ) : (
            "Configure your local endpoint in Settings later."
          )}
        </p>
      </div>

      <div className="mt-auto flex justify-end pt-6">
        <button
          type="button"
          disabled={!canContinue}
          onClick={() => void connect()}
          className={primaryButton}
        >
          Connect & Continue
        </button>
      </div>
    </div>
  );
}
