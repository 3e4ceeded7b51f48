// The speech providers the page offers, and what it knows about each one's service and keys:
// the one table the store, the settings' API tab, the first-run API step and the key field read.
export const GROQ_KEY_PREFIX = "gsk_";
export const OPENAI_KEY_PREFIX = "sk-";

export const GROQ_CONSOLE_HOST = "console.groq.com";
export const GROQ_CONSOLE_URL = `https://${GROQ_CONSOLE_HOST}`;
export const OPENAI_API_KEYS_URL = "https://platform.openai.com/api-keys";

export const PROVIDERS = ["groq", "openai", "custom"] as const;
export type Provider = (typeof PROVIDERS)[number];

// Where the store keeps each provider's own key.
export type ProviderKeyField = `${Provider}ApiKey`;

export interface ProviderInfo {
  provider: Provider;
  // The button's bold name and its small line.
  name: string;
  line: string;
  keyField: ProviderKeyField;
  // The model a click on the provider's button sets, in the settings and in the first run.
  model: { settings: string; onboarding: string };
  // The models the settings offer in a list; a provider without a list takes a typed name.
  models?: readonly (readonly [value: string, label: string])[];
  modelHint: string;
  // The first-run key field's placeholder.
  keyPlaceholder: string;
  // The model listing that proves a key works, for the providers whose service we know.
  // A key is only ever sent to the service of the provider it was entered for.
  modelListing?: string;
}

export const providers: readonly ProviderInfo[] = [
  {
    provider: "groq",
    name: "Groq",
    line: "Fastest",
    keyField: "groqApiKey",
    model: { settings: "whisper-large-v3-turbo", onboarding: "whisper-large-v3-turbo" },
    models: [
      ["whisper-large-v3-turbo", "Whisper Large V3 Turbo (Fastest)"],
      ["whisper-large-v3", "Whisper Large V3 (Most Accurate)"],
      ["distil-whisper-large-v3-en", "Distil Whisper English (Fast)"],
    ],
    modelHint: "Groq provides blazing-fast Whisper inference on LPU hardware.",
    keyPlaceholder: `${GROQ_KEY_PREFIX}...`,
    modelListing: "https://api.groq.com/openai/v1/models",
  },
  {
    provider: "openai",
    name: "OpenAI",
    line: "Standard",
    keyField: "openaiApiKey",
    model: { settings: "whisper-1", onboarding: "whisper-1" },
    models: [
      ["whisper-1", "Whisper-1 (Standard)"],
      ["gpt-4o-transcribe", "GPT-4o Transcribe (Higher Quality)"],
      ["gpt-4o-mini-transcribe", "GPT-4o Mini Transcribe (Budget)"],
    ],
    modelHint: "OpenAI offers Whisper-1 (standard) and newer GPT-4o transcription models.",
    keyPlaceholder: `${OPENAI_KEY_PREFIX}...`,
    modelListing: "https://api.openai.com/v1/models",
  },
  {
    provider: "custom",
    name: "Custom",
    line: "Ollama etc",
    keyField: "customApiKey",
    // The first run names the model as a local server usually does.
    model: { settings: "whisper-1", onboarding: "whisper" },
    modelHint: "Enter the model name available on your custom endpoint (Ollama, LocalAI, etc).",
    keyPlaceholder: "API key (if required)",
  },
];

// A settings file may name a provider the page does not know (written by hand or by another
// version): it is kept as it stands, and has no entry here.
export function providerInfo(provider: string): ProviderInfo | undefined {
  return providers.find((info) => info.provider === provider);
}
