// What the settings views offer: the settings store reads a stored value outside these as
// missing, so every view finds its value among its choices.
export const languages: [value: string, label: string][] = [
  ["en", "English"],
  ["es", "Spanish (Español)"],
  ["fr", "French (Français)"],
  ["de", "German (Deutsch)"],
  ["pt", "Portuguese (Português)"],
  ["it", "Italian (Italiano)"],
  ["ja", "Japanese (日本語)"],
  ["ko", "Korean (한국어)"],
  ["zh", "Chinese (中文)"],
  ["ar", "Arabic (العربية)"],
  ["", "Auto-detect"],
];

export const presets = ["Default (Balanced)", "Professional", "Casual", "Technical"];

export const sttModes = ["batch", "realtime"];

// Inclusive bounds of the three sliders.
export const maxDurationRange = { min: 30, max: 600 };
export const polishIntensityRange = { min: 0, max: 100 };
export const volumeRange = { min: 0, max: 1 };
