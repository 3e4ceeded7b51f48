"""A plain text window of its own process, the application a dictation is pasted into.

Usage: paste_target.py LOG. Each change of its text is appended to LOG as one JSON line
{"t": CLOCK_MONOTONIC seconds, "text": the whole text}; the first line carries the X window
id instead, once the window is mapped.
"""

import json
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives windows their XID)


def main():
    log = open(sys.argv[1], "a", buffering=1)
    window = Gtk.Window(title="Paste target")
    window.set_default_size(500, 200)
    window.move(200, 300)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()

    def changed(_):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        log.write(json.dumps({"t": time.monotonic(), "text": text}) + "\n")

    def mapped(*_):
        log.write(json.dumps({"t": time.monotonic(), "xid": window.get_window().get_xid()}) + "\n")

    buffer.connect("changed", changed)
    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
