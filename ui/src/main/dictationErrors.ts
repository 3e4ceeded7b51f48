// How a failed dictation's error text becomes the message of the bar.

export type MappedError = { rateLimited: true } | { message: string; canRetry: boolean };

const rules: ReadonlyArray<[needles: string[], mapped: MappedError]> = [
  [
    ["401", "Invalid API key"],
    { message: "Invalid API key. Please check your settings.", canRetry: false },
  ],
  [["429", "rate limit"], { rateLimited: true }],
  [
    ["network", "Failed to fetch"],
    { message: "Can't connect to internet. Check your connection.", canRetry: true },
  ],
  [
    ["No audio", "No speech"],
    { message: "No speech detected. Try speaking louder.", canRetry: false },
  ],
];

const otherwise: MappedError = {
  message: "Something went wrong. Please try again.",
  canRetry: true,
};

// Tested case-sensitively, in this order.
export function mapDictationError(text: string): MappedError {
  for (const [needles, mapped] of rules)
    if (needles.some((needle) => text.includes(needle))) return mapped;
  return otherwise;
}

export const RATE_LIMIT_SECONDS = 20;
// The keys could not be read: the keyring holds them but does not answer (hung, or stuck
// behind a prompt of its own).
export const KEYCHAIN_SILENT_MESSAGE = "The keyring does not answer. Try again in a moment.";
export const PASTE_FAILED_MESSAGE =
  "Paste failed. The text is on the clipboard: paste it with Ctrl+V.";

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
