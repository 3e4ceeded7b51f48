"""The real program when its hotkey is taken: it must not start, and must say why where the user
looks.

Usage: hotkey_taken_test.py PROGRAM HOLDER, on a session bus of its own, where a stand-in for the
desktop's notification service records what it is sent. HOLDER is an X client that holds
Ctrl+Shift+Space until it is killed.
- Another program holds the hotkey: status 1, and one line on standard error that names the
  chord, the reason and the settings file, with the same text sent to the notification service.
- A Quillwave runs already: a second start ends the same way and says "Quillwave is already
  running", without a notification: the first one, which keeps running, shows its window instead.
- Standard error on a terminal: the line there, and no notification.
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness.desktop import program_window, window_state  # noqa: E402

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
</interface></node>"""
PREFIX = "Failed to setup app: error encountered during setup hook: "
SETTINGS = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share")),
                        "com.quillwave.app", "settings.json")
CHOOSE = (f'To use another hotkey, set "hotkey" in {SETTINGS} to one such as "Ctrl+Alt+Space" '
          "and start Quillwave again.")

# This bus has no accessibility bus to give GTK, whose warning would be one more line.
ENVIRONMENT = dict(os.environ, NO_AT_BRIDGE="1")

program_path, holder_path = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
context = GLib.MainContext.default()
notifications = []
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def on_call(connection, sender, path, interface, method, params, invocation):
    notifications.append(params.unpack())
    invocation.return_value(GLib.Variant("(u)", (len(notifications),)))


def serve_notifications():
    info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
    bus.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    assert reply.unpack()[0] == 1, "the notification service's name is taken"


def wait_while(predicate, seconds):
    until = time.monotonic() + seconds
    while predicate() and time.monotonic() < until:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def start(argv):
    """Runs a start of the program to its end, serving notifications meanwhile: the status, and
    what it wrote to standard error (what script(1) passes on from its terminal, to stdout)."""
    program = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=ENVIRONMENT)
    wait_while(lambda: program.poll() is None, 60)
    if program.poll() is None:
        program.kill()
    output, errors = program.communicate()
    return program.returncode, output + errors


def check_refused(case, argv, expected, notified=True):
    del notifications[:]
    status, errors = start(argv)
    lines = [line for line in errors.replace("\r", "").splitlines() if line.strip()]
    check(status == 1, f"{case}: status {status}, not 1")
    check(lines == [PREFIX + expected],
          f"{case}: standard error\n{errors}\ninstead of\n{PREFIX + expected}")
    if notified:
        check(len(notifications) == 1, f"{case}: {len(notifications)} notifications, not one")
        if notifications:
            app_name, _, icon, summary, body = notifications[0][:5]
            check((app_name, icon, summary, body) ==
                  ("Quillwave", "com.quillwave.app", "Quillwave", expected),
                  f"{case}: notified {notifications[0]}")
    else:
        check(not notifications, f"{case}: notified {notifications}")


def name_owner():
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", ("com.quillwave.app",)),
                          GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


serve_notifications()

holder = subprocess.Popen([holder_path], stdout=subprocess.PIPE, text=True)
if holder.stdout.readline().strip() != "holding":
    print("FAIL: the holder did not take the grab")
    sys.exit(1)
try:
    check_refused("another program holds the hotkey", [program_path],
                  "Quillwave cannot take its hotkey Ctrl+Shift+Space: the X server refused the key "
                  "grab: another application holds this combination. " + CHOOSE)
finally:
    holder.kill()
    holder.wait()

# The first Quillwave has been set up before (its own data folder): its window stays hidden
# until something asks for it.
first_data = tempfile.TemporaryDirectory()
Path(first_data.name, "com.quillwave.app").mkdir()
Path(first_data.name, "com.quillwave.app", "settings.json").write_text(
    json.dumps({"apiProvider": "custom", "sttModel": "whisper", "hasCompletedOnboarding": True}))
first = subprocess.Popen([program_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=dict(ENVIRONMENT, XDG_DATA_HOME=first_data.name))
try:
    wait_while(lambda: not name_owner() and first.poll() is None, 30)
    check(name_owner(), "the first Quillwave holds no name on the session bus")
    window = program_window(first.pid)
    check(window and not window_state(window)[0], "the first Quillwave shows its window already")
    running = ("Quillwave is already running, and it holds the hotkey Ctrl+Shift+Space. " + CHOOSE)
    check_refused("a Quillwave runs already", [program_path], running, notified=False)
    wait_while(lambda: not window_state(window)[0], 10)
    check(window_state(window)[0], "the second start did not bring the first one's window forward")
    # script(1) gives the second start a terminal for its standard error.
    check_refused("standard error on a terminal",
                  ["script", "-qefc", shlex.quote(program_path), "/dev/null"], running,
                  notified=False)
    check(first.poll() is None, "the first Quillwave ended")
finally:
    first.kill()
    first.wait()
    first_data.cleanup()

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("hotkey taken: told on standard error and by a notification, or by the running one's window")
