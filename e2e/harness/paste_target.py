"""A plain text window of its own process, the application a dictation is pasted into.

Usage: paste_target.py LOG [--terminal NAME CLASS CHORD]. Each change of its text is appended to
LOG as one JSON line {"t": CLOCK_MONOTONIC seconds, "text": the whole text}; the first line
carries the X window id instead, once the window is mapped (or "mapped": true for a native
Wayland window, which has none). Each paste chord pressed is a line
{"t": ..., "chord": "ctrl+v", "ctrl+shift+v" or "shift+insert"}.

With --terminal the window behaves as a terminal emulator does: its WM_CLASS is NAME, CLASS, it
pastes only on CHORD ("ctrl+shift+v" pastes CLIPBOARD, "shift+insert" pastes PRIMARY), and the
other paste chords insert "^V" or nothing, as a literal key would.
"""

import argparse
import json
import time
import warnings

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives windows their XID)

MODIFIERS = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK


def chord_of(event):
    """The paste chord an event is, or None."""
    held = event.state & MODIFIERS
    key = Gdk.keyval_to_lower(event.keyval)
    if key == Gdk.KEY_v and held == Gdk.ModifierType.CONTROL_MASK:
        return "ctrl+v"
    if key == Gdk.KEY_v and held == MODIFIERS:
        return "ctrl+shift+v"
    if key == Gdk.KEY_Insert and held == Gdk.ModifierType.SHIFT_MASK:
        return "shift+insert"
    return None


def act_as_terminal(view, chord):
    selection = Gdk.SELECTION_PRIMARY if chord == "shift+insert" else Gdk.SELECTION_CLIPBOARD

    def pressed(_, event):
        seen = chord_of(event)
        if seen is None:
            return False
        buffer = view.get_buffer()
        if seen == chord:
            clipboard = Gtk.Clipboard.get(selection)
            clipboard.request_text(lambda _, text: text is not None and buffer.insert_at_cursor(text))
        elif seen == "ctrl+v":
            buffer.insert_at_cursor("^V")
        return True

    view.connect("key-press-event", pressed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--terminal", nargs=3, metavar=("NAME", "CLASS", "CHORD"))
    arguments = parser.parse_args()

    log = open(arguments.log, "a", buffering=1)
    window = Gtk.Window(title="Paste target")
    if arguments.terminal:
        with warnings.catch_warnings():  # deprecated, and still the one way to set both parts
            warnings.simplefilter("ignore", DeprecationWarning)
            window.set_wmclass(arguments.terminal[0], arguments.terminal[1])
    window.set_default_size(500, 200)
    window.move(200, 300)
    view = Gtk.TextView()

    def note_chord(_, event):
        chord = chord_of(event)
        if chord is not None:
            log.write(json.dumps({"t": time.monotonic(), "chord": chord}) + "\n")
        return False

    view.connect("key-press-event", note_chord)  # before the terminal's own handler
    if arguments.terminal:
        act_as_terminal(view, arguments.terminal[2])
    window.add(view)
    buffer = view.get_buffer()

    def changed(_):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        log.write(json.dumps({"t": time.monotonic(), "text": text}) + "\n")

    def mapped(*_):
        shown = window.get_window()
        if isinstance(shown, GdkX11.X11Window):
            log.write(json.dumps({"t": time.monotonic(), "xid": shown.get_xid()}) + "\n")
        else:  # a native Wayland window has no X window id
            log.write(json.dumps({"t": time.monotonic(), "mapped": True}) + "\n")

    buffer.connect("changed", changed)
    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
