// What the page knows about the hosted services' keys and endpoints.
export const GROQ_KEY_PREFIX = "gsk_";
export const OPENAI_KEY_PREFIX = "sk-";

export const GROQ_CONSOLE_HOST = "console.groq.com";
export const GROQ_CONSOLE_URL = `https://${GROQ_CONSOLE_HOST}`;
export const OPENAI_API_KEYS_URL = "https://platform.openai.com/api-keys";

// The model listing that proves a key works, for the providers whose service we know.
// A key is only ever sent to the service of the provider it was entered for.
const modelListings: Record<string, string> = {
  groq: "https://api.groq.com/openai/v1/models",
  openai: "https://api.openai.com/v1/models",
};

export function modelListingFor(provider: string): string | undefined {
  return Object.hasOwn(modelListings, provider) ? modelListings[provider] : undefined;
}
