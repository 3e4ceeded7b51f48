"""The remote-desktop side of a desktop, as the test's own: usage
remote_desktop_desktop.py backend NAME, or remote_desktop_desktop.py portal.

As `backend` it owns NAME on the session bus and serves org.freedesktop.impl.portal.RemoteDesktop
at /org/freedesktop/portal/desktop for Debian's xdg-desktop-portal frontend, as GNOME's or KDE's
backend does: a session per CreateSession (with its org.freedesktop.impl.portal.Session object),
keyboard and pointer devices to select, and a Start that grants the devices selected, or is
refused, as by a user who cancels the dialog.

As `portal` it stands in for a newer frontend instead (org.freedesktop.portal.RemoteDesktop of
version 2, on org.freedesktop.portal.Desktop), which keeps the user's permission: a Start asked
with persist_mode gives a restore_token, and a later SelectDevices that offers the last token
given is allowed without the dialog even while refusing.

The test drives either through com.quillwave.TestDesktop on the same object: Refuse(b) makes the
next starts refused (unless a token restores the permission), CloseSessions() ends every
session as the desktop would, and Calls() answers every call so far as JSON.
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ARGS = {
    "CreateSession": "(a{sv})", "SelectDevices": "(oa{sv})", "Start": "(osa{sv})",
    "NotifyKeyboardKeysym": "(oa{sv}iu)",
}
TEST = """
<interface name="com.quillwave.TestDesktop">
  <method name="Refuse"><arg type="b" direction="in"/></method>
  <method name="CloseSessions"/>
  <method name="Calls"><arg type="s" direction="out"/></method>
</interface>"""
BACKEND = """
<node>
<interface name="org.freedesktop.impl.portal.RemoteDesktop">
  <method name="CreateSession">
    <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="SelectDevices">
    <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="Start">
    <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="NotifyKeyboardKeysym">
    <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="in"/>
  </method>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
</interface>
%s
</node>""" % TEST
PORTAL = """
<node>
<interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession">
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="SelectDevices">
    <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="Start">
    <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/>
  </method>
  <method name="NotifyKeyboardKeysym">
    <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="in"/>
  </method>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
</interface>
%s
</node>""" % TEST
SESSION = """
<node><interface name="%s">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""
PATH = "/org/freedesktop/portal/desktop"

calls = []
sessions = {}  # session path -> {"devices": selected types, "registration": id}
refusing = False
tokens = []  # the restore tokens given, the last one valid
mode = sys.argv[1]
bus = None


def note(method, args):
    calls.append({"method": method, "args": args})


def own_session(path, interface):
    node = Gio.DBusNodeInfo.new_for_xml(SESSION % interface)

    def closed(*_):
        close_session(path)
    registration = bus.register_object(path, node.interfaces[0],
                                       lambda c, s, p, i, m, a, inv: (closed(), inv.return_value(None)),
                                       lambda *_: GLib.Variant("u", 1), None)
    sessions[path] = {"devices": 0, "registration": registration, "interface": interface}


def close_session(path):
    session = sessions.pop(path, None)
    if session:
        bus.emit_signal(None, path, session["interface"], "Closed", GLib.Variant("(a{sv})", ({},)))
        bus.unregister_object(session["registration"])


def started(path, options):
    """Start's (response, results): the devices selected, or a refusal."""
    if refusing and not sessions[path].get("restored"):
        return 1, {}
    results = {"devices": GLib.Variant("u", sessions[path]["devices"])}
    if sessions[path].get("persist"):
        tokens.append(f"token-{len(tokens) + 1}")
        results["restore_token"] = GLib.Variant("s", tokens[-1])
    return 0, results


def select(path, options):
    sessions[path]["devices"] = options.get("types", 1)
    sessions[path]["persist"] = options.get("persist_mode", 0) != 0
    sessions[path]["restored"] = bool(tokens) and options.get("restore_token") == tokens[-1]


def on_test(method, args, invocation):
    global refusing
    if method == "Refuse":
        refusing = args[0]
        invocation.return_value(None)
    elif method == "CloseSessions":
        for path in list(sessions):
            close_session(path)
        invocation.return_value(None)
    elif method == "Calls":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(calls),)))


def on_backend_call(connection, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if interface == "com.quillwave.TestDesktop":
        return on_test(method, args, invocation)
    note(method, args)
    if method == "CreateSession":
        own_session(args[1], "org.freedesktop.impl.portal.Session")
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "SelectDevices":
        select(args[1], args[3])
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "Start":
        invocation.return_value(GLib.Variant("(ua{sv})", started(args[1], args[4])))
    elif method == "NotifyKeyboardKeysym":
        invocation.return_value(None)


def on_portal_call(connection, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if interface == "com.quillwave.TestDesktop":
        return on_test(method, args, invocation)
    note(method, args)
    if method == "NotifyKeyboardKeysym":
        if args[0] not in sessions:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "No such session")
        else:
            invocation.return_value(None)
        return
    options = args[-1]
    name = sender[1:].replace(".", "_")
    request = f"{PATH}/request/{name}/{options['handle_token']}"
    if method == "CreateSession":
        session = f"{PATH}/session/{name}/{options['session_handle_token']}"
        own_session(session, "org.freedesktop.portal.Session")
        answer = (0, {"session_handle": GLib.Variant("s", session)})
    elif method == "SelectDevices":
        select(args[0], options)
        answer = (0, {})
    else:
        answer = started(args[0], options)
    invocation.return_value(GLib.Variant("(o)", (request,)))
    GLib.idle_add(lambda: bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                                          GLib.Variant("(ua{sv})", answer)) and False)


def on_property(connection, sender, path, interface, name):
    if name == "AvailableDeviceTypes":
        return GLib.Variant("u", 3)
    return GLib.Variant("u", 2 if mode == "portal" else 1)


def main():
    global bus
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(PORTAL if mode == "portal" else BACKEND)
    handler = on_portal_call if mode == "portal" else on_backend_call
    for interface in node.interfaces:
        bus.register_object(PATH, interface, handler, on_property, None)
    loop = GLib.MainLoop()
    name = "org.freedesktop.portal.Desktop" if mode == "portal" else sys.argv[2]
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
