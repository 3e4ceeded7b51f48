// The shell's own plugins that the settings and the onboarding use: launch at login and the
// system's handler for addresses.
import { invoke } from "./bridge";

export const enableAutostart = () => invoke<null>("plugin:autostart|enable");
export const disableAutostart = () => invoke<null>("plugin:autostart|disable");

// Opens the address in the system's browser.
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });
