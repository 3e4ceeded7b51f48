// The three provider buttons, in the settings' API tab and in the first run's API step. A click
// stores the provider, then the model that goes with it there.
import { providers } from "../lib/providers";
import { useSettingsStore } from "./settingsStore";

export type ProviderGridPlace = "settings" | "onboarding";

const buttonShape: Record<ProviderGridPlace, string> = {
  settings: "h-20 justify-center gap-1 rounded-lg",
  onboarding: "gap-0.5 rounded-xl py-3",
};

export function ProviderGrid({ place }: { place: ProviderGridPlace }) {
  const chosenProvider = useSettingsStore((s) => s.apiProvider);
  const setSetting = useSettingsStore((s) => s.setSetting);
  return (
    <div className="grid grid-cols-3 gap-3">
      {providers.map((info) => {
        const chosen = info.provider === chosenProvider;
        return (
          <button
            key={info.provider}
            type="button"
            aria-pressed={chosen}
            onClick={() => {
              void setSetting("apiProvider", info.provider);
              void setSetting("sttModel", info.model[place]);
            }}
            className={`flex flex-col items-center border transition-colors ${buttonShape[place]} ${
              chosen
                ? "border-blue-500 bg-blue-500/10 text-blue-400"
                : "border-white/10 bg-neutral-900 text-gray-400 hover:bg-neutral-800"
            }`}
          >
            <span className="text-sm font-bold">{info.name}</span>
            <span className="text-xs opacity-70">{info.line}</span>
          </button>
        );
      })}
    </div>
  );
}
