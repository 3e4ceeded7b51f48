"""The desktop a case runs on, as a person uses it: the program, the keyboard, the speakers that
feed the virtual microphone, the keyring, the settings file, a text window to paste into, and
what the page shows.

Everything runs inside `scripts/test-env`, which exported DISPLAY, PULSE_SERVER, QW_TEST_SINK,
QW_TEST_SOURCE and the XDG folders of a fresh home.
"""

import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"  # Debian's, which has python3-gi and python3-numpy
APP_DATA = Path(os.environ.get("XDG_DATA_HOME", "")) / "com.quillwave.app"
HOTKEY = "ctrl+shift+space"


class CaseFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls until the predicate returns something truthy, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CaseFailure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# -- the keyboard ---------------------------------------------------------------------------

class Keyboard:
    """Synthetic key presses through XTest (libxdo), as xdotool sends them."""

    def __init__(self):
        self._xdo = ctypes.CDLL("libxdo.so.3")
        self._xdo.xdo_new.restype = ctypes.c_void_p
        self._xdo.xdo_new.argtypes = [ctypes.c_char_p]
        self._xdo.xdo_send_keysequence_window.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_uint]
        self._xdo.xdo_focus_window.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._xdo.xdo_wait_for_window_focus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self._handle = self._xdo.xdo_new(None)
        check(self._handle, "cannot open the X display for key presses")

    def press(self, keys):
        """Sends the chord and returns the CLOCK_MONOTONIC time once the X server has it."""
        check(self._xdo.xdo_send_keysequence_window(self._handle, 0, keys.encode(), 0) == 0,
              f"xdo could not send {keys}")
        return time.monotonic()

    def focus(self, window):
        self._xdo.xdo_focus_window(self._handle, window)
        self._xdo.xdo_wait_for_window_focus(self._handle, window, 1)


# -- the program ----------------------------------------------------------------------------

def _process_cpu(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), int(fields[1])
    except (OSError, IndexError, ValueError):
        return 0.0, -1


def tree_cpu_seconds(root):
    """CPU time of a process and all its descendants (the web and network processes)."""
    parents = {}
    times = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            cpu, parent = _process_cpu(entry.name)
            parents[int(entry.name)] = parent
            times[int(entry.name)] = cpu
    total, todo = 0.0, [root]
    while todo:
        pid = todo.pop()
        total += times.get(pid, 0.0)
        todo.extend(child for child, parent in parents.items() if parent == pid)
    return total


def program_window(pid):
    """The X window "main" of the program's process (it exists from start-up on, hidden)."""
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Quillwave$"],
                           capture_output=True, text=True).stdout.split()
    # xdotool matches names without regard to case, and GDK's leader window is "quillwave".
    for window in found:
        name = subprocess.run(["xprop", "-id", window, "WM_NAME"], capture_output=True, text=True).stdout
        if '"Quillwave"' in name:
            return int(window)
    return None


class Program:
    def __init__(self, path, logs: Path, extra_env=None):
        self.path = path
        self.stderr_path = logs / "quillwave.log"
        env = dict(os.environ, QUILLWAVE_TEST_PAGE_CONSOLE="1")  # the page's console into the log
        for name, value in (extra_env or {}).items():  # None takes a variable away
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self._log = open(self.stderr_path, "ab")
        self.process = subprocess.Popen([path], stdout=self._log, stderr=subprocess.STDOUT, env=env)
        self.pid = self.process.pid

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def window(self):
        return program_window(self.pid)

    def wait_ready(self, timeout=60):
        """Until the window exists and the program and its web process have gone quiet: the
        page has then mounted and loaded its settings."""
        wait_until(lambda: self.window() or not self.alive(), timeout, "the window of the program")
        check(self.alive(), f"the program ended at start-up with status {self.process.poll()}")
        deadline = time.monotonic() + timeout
        time.sleep(1.0)
        last, quiet_since = tree_cpu_seconds(self.pid), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.25)
            now = tree_cpu_seconds(self.pid)
            if now - last > 0.02:
                quiet_since = time.monotonic()
            last = now
            if time.monotonic() - quiet_since >= 0.75:
                return
            check(self.alive(), f"the program ended at start-up with status {self.process.poll()}")
        raise CaseFailure("the program did not go quiet after start-up")

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"the program still runs {timeout} s later")

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


def web_processes(pid):
    """The process ids of the program's web processes (WebKit names them WebKitWebProcess)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            parent = int(Path(entry, "stat").read_text().rsplit(")", 1)[1].split()[1])
            name = Path(entry, "comm").read_text().strip()
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(entry.name))
    return found


def playback_streams(pids):
    """[(stream index, corked)] of the PulseAudio playback streams of these processes."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    streams = []
    for block in listing.split("Sink Input #")[1:]:
        index = int(block.split(None, 1)[0])
        owner = next((line.split('"')[1] for line in block.splitlines()
                      if "application.process.id = " in line), None)
        if owner and int(owner) in pids:
            streams.append((index, "Corked: no" not in block))
    return streams


class WindowManager:
    """Openbox with its stock configuration, as on a user's desktop: click to focus, new windows
    focused, Alt+F4 closes the focused window."""

    def __init__(self, logs: Path):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=open(logs / "openbox.err", "ab"))
        wait_until(self._running, 30, "the window manager to take the display")

    def _running(self):
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                              text=True).stdout
        return "window id #" in root

    def stop(self):
        self.process.terminate()
        self.process.wait()


def window_state(window):
    """(mapped, width, height) of an X window."""
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    return values.get("Map State") == "IsViewable", int(values.get("Width", 0)), int(values.get("Height", 0))


# -- what the page shows -------------------------------------------------------------------

class Screen:
    """The page's visible text, as the program writes it to its log in test mode: one line
    "[page-text] ..." per change, its lines joined by " | "."""

    MARK = "[page-text] "

    def __init__(self, program):
        self.program = program

    def lines(self):
        text = self.program.stderr()
        return [line.split(self.MARK, 1)[1] for line in text.splitlines() if self.MARK in line]

    def text(self):
        lines = self.lines()
        return lines[-1] if lines else ""

    def texts(self):
        return self.text().split(" | ")

    def mark(self):
        return len(self.lines())

    def wait_for(self, predicate, timeout, what, since=None):
        """Until what the page shows satisfies the predicate; returns every text it showed from
        the mark (by default: from now) on."""
        start = self.mark() if since is None else since
        try:
            wait_until(lambda: predicate(self.text()), timeout, what, interval=0.02)
        except CaseFailure as failure:
            raise CaseFailure(f"{failure}; the page showed {self.lines()[start:][-6:]}")
        return self.lines()[start:]


def window_colour_share(window, rgb, tolerance=40):
    """The share of an X window's pixels, as shown on the screen, that have about this colour."""
    script = ("import sys, gi; gi.require_version('Gdk','3.0'); from gi.repository import Gdk, GdkX11;"
              "import numpy as np;"
              "d = GdkX11.X11Display.get_default(); w = GdkX11.X11Window.foreign_new_for_display(d, int(sys.argv[1]));"
              "x, y = w.get_origin()[1:]; pb = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y,"
              " w.get_width(), w.get_height());"
              "a = np.frombuffer(pb.get_pixels(), np.uint8)[: pb.get_rowstride() * pb.get_height()]"
              ".reshape(pb.get_height(), pb.get_rowstride())[:, : pb.get_width() * pb.get_n_channels()]"
              ".reshape(pb.get_height(), pb.get_width(), pb.get_n_channels())[:, :, :3].astype(int);"
              "near = (abs(a - np.array([int(c) for c in sys.argv[2:5]])).max(axis=2) <= int(sys.argv[5]));"
              "print(near.mean())")
    out = subprocess.run([PYTHON, "-c", script, str(window), *map(str, rgb), str(tolerance)],
                         capture_output=True, text=True, timeout=10, env=X11_CLIENT)
    check(out.returncode == 0, f"cannot read the window's pixels: {out.stderr.strip()[-200:]}")
    return float(out.stdout)


# -- a text window of another process to paste into ----------------------------------------

# The harness's own GTK programs choose their backend: on a Wayland login GTK would take the
# Wayland one, and the X11 clipboard and windows are what the cases look at.
X11_CLIENT = dict(os.environ, GDK_BACKEND="x11")


class PasteTarget:
    """An X11 window; with wayland=True a native Wayland window instead, which the compositor
    gives the focus when it maps and which X11 clients cannot see."""

    def __init__(self, logs: Path, keyboard: Keyboard, wayland=False, name=None):
        name = name or ("native-target" if wayland else "paste-target")
        self.log = logs / f"{name}.jsonl"
        self.keyboard = keyboard
        env = dict(os.environ, GDK_BACKEND="wayland") if wayland else X11_CLIENT
        self.process = subprocess.Popen([PYTHON, str(HERE / "paste_target.py"), str(self.log)],
                                        stderr=open(logs / f"{name}.err", "ab"), env=env)
        self.xid = None
        if wayland:
            wait_until(lambda: self._first("mapped"), 20, "the native Wayland window")
            return
        self.xid = wait_until(lambda: self._first("xid"), 20, "the paste target window")
        self.focus()

    def _lines(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line.strip()]

    def _first(self, key):
        return next((line[key] for line in self._lines() if key in line), None)

    def focus(self):
        self.keyboard.focus(self.xid)

    def changes(self):
        """[(time, whole text)] of every change so far."""
        return [(line["t"], line["text"]) for line in self._lines() if "text" in line]

    def chords(self):
        """The paste chords pressed in the window so far, in order."""
        return [line["chord"] for line in self._lines() if "chord" in line]

    def text(self):
        changes = self.changes()
        return changes[-1][1] if changes else ""

    def wait_for_text(self, wanted, timeout=20, since=0.0):
        """Until the window holds the text (after a time); returns the time of the change that
        brought it."""
        def arrived():
            return next((t for t, text in self.changes() if text == wanted and t > since), None)
        try:
            return wait_until(arrived, timeout, f"{wanted!r} in the paste target")
        except CaseFailure as failure:
            raise CaseFailure(f"{failure}; it holds {self.text()!r}")

    def clear(self):
        self.keyboard.focus(self.xid)
        self.keyboard.press("ctrl+a")
        self.keyboard.press("Delete")
        wait_until(lambda: self.text() == "", 5, "the paste target to empty")

    def stop(self):
        self.process.terminate()
        self.process.wait()


class WaylandApplication:
    """A native Wayland application of another kind that shows what is pasted into it: a
    terminal emulator (foot, whose shell writes what it reads to a file) or a browser (WebKit's
    MiniBrowser, whose page puts a text field's content in the window's title). The compositor
    gives it the focus when it maps."""

    def __init__(self, logs: Path, kind):
        self.kind = kind
        self.received = logs / f"{kind}.txt"
        self.received.write_text("")
        if kind == "terminal":
            # Raw, so that the bytes come without a line end; the shell's own echo is off.
            script = f"stty raw -echo; cat > {self.received}"
            command = ["foot", "--app-id", "quillwave-test-terminal", "sh", "-c", script]
        else:
            page = ("data:text/html,<textarea autofocus "
                    "oninput=\"document.title='pasted:'%2Bthis.value\"></textarea>")
            command = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", page]
        env = dict(os.environ, GDK_BACKEND="wayland", WEBKIT_DISABLE_COMPOSITING_MODE="1")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=open(logs / f"{kind}.err", "ab"), env=env)
        wait_until(lambda: self._focused() is not None, 30, f"the {kind} to take the focus")
        if kind == "browser":
            wait_until(lambda: self._focused().startswith("pasted:") or "data:" in self._focused()
                       or self._focused() == "", 30, "the browser's page")
            time.sleep(1)  # the text field's focus comes with the page's first layout

    def _focused(self):
        """The focused window's title when it is this application's, else None."""
        out = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True, timeout=10)
        def walk(node):
            if node.get("focused") and node.get("pid") == self.process.pid:
                return node.get("name") or ""
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found is not None:
                    return found
            return None
        return walk(json.loads(out.stdout)) if out.returncode == 0 else None

    def text(self):
        if self.kind == "terminal":
            return self.received.read_text(errors="replace")
        title = self._focused() or ""
        return title[len("pasted:"):] if title.startswith("pasted:") else ""

    def stop(self):
        self.process.terminate()


def wayland_selection(primary=False):
    """A selection's text as Wayland applications read it (wl-paste), or None when it is
    empty."""
    out = subprocess.run(["wl-paste", "--no-newline"] + (["--primary"] if primary else []),
                         capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else None


def clipboard_text():
    """The CLIPBOARD selection's text, asked for as any application asks for it."""
    script = ("import gi; gi.require_version('Gtk','3.0'); from gi.repository import Gtk, Gdk;"
              "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text();"
              "print('' if t is None else t, end='')")
    return subprocess.run([PYTHON, "-c", script], capture_output=True, text=True, timeout=10,
                          env=X11_CLIENT).stdout


# -- speakers into the virtual microphone --------------------------------------------------

class Speech:
    """Speech clips made by espeak-ng and played into the test sink in real time."""

    def __init__(self, logs: Path):
        self.folder = logs / "clips"
        self.folder.mkdir(exist_ok=True)
        self._count = 0

    def clip(self, words):
        self._count += 1
        path = self.folder / f"clip{self._count}.wav"
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "160", "-w", str(path), words], check=True)
        return path

    def play(self, clip):
        subprocess.run(["paplay", f"--device={os.environ['QW_TEST_SINK']}", str(clip)], check=True)

    def play_in_background(self, clip):
        return subprocess.Popen(["paplay", f"--device={os.environ['QW_TEST_SINK']}", str(clip)])


class Speaker:
    """What the test sink plays, heard on its monitor as a person hears the speaker: the
    arrival time and the peak level of each 10 ms of sound."""

    RATE = 48000
    CHUNK = RATE // 100  # samples in 10 ms
    LOUD = 0.02  # a peak above this (of full scale) is heard; the sink otherwise plays zeros

    def __init__(self):
        self.chunks = []  # (arrival time, peak)
        self._process = subprocess.Popen(
            ["parec", f"--device={os.environ['QW_TEST_SINK']}.monitor", "--raw", "--format=s16le",
             f"--rate={self.RATE}", "--channels=1", "--latency-msec=10"], stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        wait_until(lambda: self.chunks, 10, "the speaker's monitor to deliver")

    def _read(self):
        size = self.CHUNK * 2
        while True:
            data = self._process.stdout.read(size)
            if not data:
                return
            samples = numpy.frombuffer(data[:len(data) // 2 * 2], dtype="<i2")
            peak = float(numpy.abs(samples.astype(numpy.int32)).max(initial=0)) / 32768
            self.chunks.append((time.monotonic(), peak))

    def first_sound(self, after, before=float("inf")):
        """The arrival of the first loud 10 ms within the span, or None."""
        return next((t for t, peak in self.chunks if after < t < before and peak > self.LOUD), None)

    def quiet_since(self, seconds):
        """Whether nothing loud has arrived in the last SECONDS."""
        now = time.monotonic()
        recent = [peak for t, peak in self.chunks if t > now - seconds]
        return bool(recent) and max(recent) <= self.LOUD and self.chunks[-1][0] > now - 0.1

    def stop(self):
        self._process.terminate()
        self._process.wait()
        self._thread.join()


class Microphone:
    """The virtual microphone: unplugged by unloading its module, plugged in by loading it again."""

    def __init__(self):
        self.source = os.environ["QW_TEST_SOURCE"]
        self.sink = os.environ["QW_TEST_SINK"]

    def _module(self):
        listing = subprocess.run(["pactl", "list", "short", "modules"], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            fields = line.split("\t")
            if len(fields) > 2 and fields[1] == "module-virtual-source" and f"source_name={self.source}" in fields[2]:
                return fields[0]
        return None

    def unplug(self):
        module = self._module()
        check(module, "the virtual microphone is not loaded")
        subprocess.run(["pactl", "unload-module", module], check=True)

    def plug_in(self):
        subprocess.run(["pactl", "load-module", "module-virtual-source", f"source_name={self.source}",
                        f"master={self.sink}.monitor",
                        "source_properties=device.description=Test_Microphone"],
                       check=True, capture_output=True)
        subprocess.run(["pactl", "set-default-source", self.source], check=True)


# -- what a user has set up ------------------------------------------------------------------

def store_key(provider, key):
    """As a user stores a key with the desktop's own tool."""
    subprocess.run(["secret-tool", "store", f"--label=Quillwave {provider} key", "service", "quillwave",
                    "account", f"{provider}_api_key"], input=key.encode(), check=True)


def lock_keyring():
    """As an automatic login leaves it: the default collection locked (its password is "test")."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                    "['/org/freedesktop/secrets/aliases/default']"], check=True, capture_output=True)


def keyring_daemon_pid():
    """The process that serves the Secret Service on the session bus."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"],
                         capture_output=True, text=True, check=True).stdout
    return int(re.search(r"uint32 (\d+)", out).group(1))


class StoppedKeyring:
    """The keyring's daemon hung (stopped) for the block: it takes calls and answers none; let go
    at the block's end, when it answers what it was asked meanwhile."""

    def __enter__(self):
        self.pid = keyring_daemon_pid()
        os.kill(self.pid, signal.SIGSTOP)
        return self

    def __exit__(self, *_):
        os.kill(self.pid, signal.SIGCONT)


def unlock_prompts():
    """The windows of the keyring's unlock prompt on the display."""
    found = subprocess.run(["xdotool", "search", "--name", "^Unlock Login Keyring$"],
                           capture_output=True, text=True).stdout
    return found.split()


def onboarded_settings(provider="custom", **changes):
    """settings.json as the onboarding leaves it (provider chosen, finished), plus changes the
    user made in the settings view afterwards."""
    models = {"groq": "whisper-large-v3-turbo", "openai": "whisper-1", "custom": "whisper"}
    settings = {"apiProvider": provider, "sttModel": models[provider], "hasCompletedOnboarding": True}
    settings.update(changes)
    return settings


def write_settings(settings):
    APP_DATA.mkdir(parents=True, exist_ok=True)
    path = APP_DATA / "settings.json"
    path.write_text(settings if isinstance(settings, str) else json.dumps(settings, indent=2))
    return path


def read_settings():
    return json.loads((APP_DATA / "settings.json").read_text())


def say(*parts):
    print(*parts, flush=True)
    sys.stdout.flush()
