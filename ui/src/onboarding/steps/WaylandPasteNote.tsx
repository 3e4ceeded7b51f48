// How the paste reaches native Wayland windows on this Wayland login, in the paste step: the
// compositor's virtual keyboard (wlroots compositors, nothing to allow) or the desktop's
// remote-desktop portal (GNOME, KDE), which asks the user first. Nothing on an X11 login.
import { useHotkeyRoute } from "../../widgets/useHotkeyRoute";

const portal =
  "the desktop's remote-desktop portal, which asks once at the first paste (on Debian 12 at each start)";
const virtualKeyboard = "the compositor's virtual keyboard: nothing to allow";

function routeText(desktop: string) {
  if (desktop === "gnome" || desktop === "kde") return portal;
  if (desktop === "sway" || desktop === "hyprland") return virtualKeyboard;
  return `the compositor's virtual keyboard where it has one, or else ${portal}`;
}

export function WaylandPasteNote() {
  const { route } = useHotkeyRoute();
  if (!route || route.route === "keyGrab") return null;
  return (
    <p className="mt-2 text-xs leading-relaxed text-gray-400" data-testid="wayland-paste">
      Native Wayland windows get Shift+Insert through {routeText(route.desktop)}.
    </p>
  );
}
