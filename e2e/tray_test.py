"""The real program's tray icon over the session bus, as a status area sees it.

Usage: tray_test.py PROGRAM. A StatusNotifierWatcher appears on the bus only after the program
has started; the item must register with it. Then: the menu's labels in order, the icon as a
pixmap, a primary activation that maps the window "main", and "Quit" ending the program with
status 0.
"""

import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>"""


def fail(message, program=None):
    print("FAIL:", message)
    if program and program.poll() is None:
        program.kill()
    sys.exit(1)


def wait_for(predicate, seconds=20):
    context = GLib.MainContext.default()
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        while context.iteration(False):
            pass
        if predicate():
            return True
        time.sleep(0.02)
    return False


def call(bus, name, path, interface, method, args, reply_type=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def main():
    program_path = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    program = subprocess.Popen([program_path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    name = f"org.kde.StatusNotifierItem-{program.pid}-1"

    def owned():
        reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
        return reply.unpack()[0]

    if not wait_for(owned):
        fail(f"no {name} on the bus", program)

    # The status area starts after the program.
    registered = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        registered.append(params.unpack()[0])
        invocation.return_value(None)

    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", info.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, None, None)
    if not wait_for(lambda: registered):
        fail("the item did not register with the watcher that appeared", program)
    if registered[0] != name:
        fail(f"registered {registered[0]!r} instead of {name!r}", program)

    def prop(key):
        reply = call(bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", key)), "(v)")
        return reply.unpack()[0]

    if prop("Menu") != "/MenuBar":
        fail(f"Menu is {prop('Menu')!r}", program)
    pixmaps = prop("IconPixmap")
    if not pixmaps or pixmaps[0][0] != 32 or pixmaps[0][1] != 32 or len(pixmaps[0][2]) != 4096:
        fail("the icon is not the 32 x 32 window icon", program)
    if prop("Title") != "" or prop("ToolTip")[0] != "" or prop("ToolTip")[2] != "":
        fail("the icon has a title or a tooltip", program)

    layout = call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                  GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
    items = [(child[0], child[1].get("label")) for child in layout[2]]
    labels = [label for _, label in items]
    if labels != ["Settings", "History", "Toggle Polish ✨", "Quit"]:
        fail(f"menu labels {labels}", program)

    # A primary activation maps the window "main".
    call(bus, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
         GLib.Variant("(ii)", (0, 0)))

    def main_mapped():
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                str(program.pid), "--name", "^Quillwave$"],
                               capture_output=True, text=True)
        return found.stdout.strip() != ""

    if not wait_for(main_mapped):
        fail("Activate did not show the window", program)

    quit_id = items[3][0]
    call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("i", 0), 0)))
    try:
        status = program.wait(20)
    except subprocess.TimeoutExpired:
        fail("Quit did not end the program", program)
    if status != 0:
        fail(f"Quit ended the program with status {status}: {program.stderr.read().decode()}")
    print("tray ok")


if __name__ == "__main__":
    main()
