// What the hotkey needs on a Wayland login, under the hotkey where the page shows it: the
// trigger the desktop gave it, or how to bind the command that presses it (GNOME's custom
// shortcut in one click, sway's or Hyprland's config line, the command itself elsewhere), and
// how a recording is cancelled there. Nothing on an X11 login, where the key grab serves.
import { useHotkeyRoute } from "./useHotkeyRoute";

const code =
  "block rounded-md bg-black/40 px-2 py-1 font-mono text-[11px] text-gray-200 select-all";
const button =
  "rounded-md border border-white/15 px-3 py-1 text-xs text-white hover:bg-white/10 disabled:opacity-50";

export function HotkeyRouteNote() {
  const { route, error, addGnome, removeGnome } = useHotkeyRoute();
  if (!route || route.route === "keyGrab" || route.route === "pending") return null;

  const escape = (
    <p>
      Escape cancels a recording while the bar or an X11 window has the focus; elsewhere use the
      bar&apos;s controls, or bind <code className={code}>{route.cancelCommand}</code> to a key of
      your choice.
    </p>
  );
  if (route.route === "portal")
    return (
      <div className="flex flex-col gap-2 text-xs text-gray-400" data-testid="hotkey-route">
        <p>
          The desktop binds the hotkey in every application:{" "}
          <span className="font-mono text-white">{route.trigger || route.hotkey}</span>.
        </p>
        {escape}
      </div>
    );

  const gnome = route.gnomeShortcut;
  return (
    <div className="flex flex-col gap-2 text-xs text-gray-400" data-testid="hotkey-route">
      <p>
        On this Wayland desktop the hotkey reaches X11 applications only.
        {route.problem && ` The desktop's global shortcuts did not take it: ${route.problem}.`}
      </p>
      {gnome && gnome.status === "added" && (
        <div className="flex items-center gap-3">
          <span>{route.hotkey} runs Quillwave from GNOME&apos;s custom shortcuts.</span>
          <button type="button" className={button} onClick={() => void removeGnome()}>
            Remove GNOME Shortcut
          </button>
        </div>
      )}
      {gnome && gnome.status === "absent" && (
        <div className="flex items-center gap-3">
          <span>Add it to GNOME&apos;s custom shortcuts to use it everywhere:</span>
          <button type="button" className={button} onClick={() => void addGnome()}>
            Add GNOME Shortcut
          </button>
        </div>
      )}
      {gnome && gnome.status === "taken" && (
        <p>
          {route.hotkey} is already the GNOME shortcut &ldquo;{gnome.takenBy}&rdquo;: change or
          remove it in Settings, Keyboard, Custom Shortcuts, or bind{" "}
          <code className={code}>{route.toggleCommand}</code> to another key there.
        </p>
      )}
      {(!gnome || gnome.status === "unavailable") &&
        (route.configLine ? (
          <p>
            To use it everywhere, add this line to your{" "}
            {route.desktop === "sway" ? "sway" : "Hyprland"} config:{" "}
            <code className={code}>{route.configLine}</code>
          </p>
        ) : (
          <p>
            To use it everywhere, bind {route.hotkey} in your desktop&apos;s keyboard settings to
            the command <code className={code}>{route.toggleCommand}</code>
          </p>
        ))}
      {error && (
        <p role="alert" className="text-red-400">
          {error}
        </p>
      )}
      {escape}
    </div>
  );
}
