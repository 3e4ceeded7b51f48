"""A desktop's global-shortcuts backend for xdg-desktop-portal, as the test's own desktop:
usage: shortcuts_backend.py NAME. It owns NAME on the session bus and serves
org.freedesktop.impl.portal.GlobalShortcuts at /org/freedesktop/portal/desktop, as KDE's or
GNOME's backend does: a session per CreateSession; BindShortcuts binds what is asked, with its
preferred trigger as the trigger description, and keeps it for the application across sessions
(ListShortcuts lists it), or declines, as a user who cancels the dialog does.

The test drives it through com.quillwave.TestDesktop on the same object: Decline(b) makes the
next binds decline, Forget() drops what was bound, Press(s) activates a shortcut in every
session that has it, Retrigger(s, s) gives a bound shortcut another trigger (as a user does
in the desktop's settings), and Calls() answers every call so far as JSON.
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
<interface name="org.freedesktop.impl.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="ListShortcuts">
    <arg type="o" direction="in"/><arg type="o" direction="in"/>
    <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <signal name="Activated">
    <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
  <signal name="ShortcutsChanged">
    <arg type="o"/><arg type="a(sa{sv})"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="com.quillwave.TestDesktop">
  <method name="Decline"><arg type="b" direction="in"/></method>
  <method name="Forget"/>
  <method name="Press"><arg type="s" direction="in"/></method>
  <method name="Retrigger"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  <method name="Calls"><arg type="s" direction="out"/></method>
</interface>
</node>"""
PATH = "/org/freedesktop/portal/desktop"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"

calls = []
bound = {}  # app id -> [(id, {description, trigger_description})]
sessions = {}  # session handle -> app id
declining = False


def shortcuts_of(app_id):
    return [(shortcut, {key: GLib.Variant("s", value) for key, value in properties.items()})
            for shortcut, properties in bound.get(app_id, [])]


def listed(app_id):
    return GLib.Variant("a(sa{sv})", shortcuts_of(app_id))


def on_call(connection, sender, path, interface, method, params, invocation):
    global declining
    args = params.unpack()
    if interface == IMPL:
        calls.append({"method": method, "args": args})
    if method == "CreateSession":
        sessions[args[1]] = args[2]
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "ListShortcuts":
        app_id = sessions.get(args[1], "")
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": listed(app_id)})))
    elif method == "BindShortcuts":
        if declining:
            invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
            return
        app_id = sessions.get(args[1], "")
        bound[app_id] = [(shortcut, {"description": properties.get("description", ""),
                                     "trigger_description": properties.get("preferred_trigger", "")})
                         for shortcut, properties in args[2]]
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": listed(app_id)})))
    elif method == "Decline":
        declining = args[0]
        invocation.return_value(None)
    elif method == "Forget":
        bound.clear()
        invocation.return_value(None)
    elif method == "Press":
        for session, app_id in sessions.items():
            if any(shortcut == args[0] for shortcut, _ in bound.get(app_id, [])):
                for signal in ("Activated", "Deactivated"):
                    connection.emit_signal(None, PATH, IMPL, signal,
                                           GLib.Variant("(osta{sv})", (session, args[0], 0, {})))
        invocation.return_value(None)
    elif method == "Retrigger":
        for app_id, shortcuts in bound.items():
            for shortcut, properties in shortcuts:
                if shortcut == args[0]:
                    properties["trigger_description"] = args[1]
            for session in [s for s, owner in sessions.items() if owner == app_id]:
                connection.emit_signal(None, PATH, IMPL, "ShortcutsChanged",
                                       GLib.Variant("(oa(sa{sv}))", (session, shortcuts_of(app_id))))
        invocation.return_value(None)
    elif method == "Calls":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(calls),)))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, on_property, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, sys.argv[1], Gio.BusNameOwnerFlags.NONE, None,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
