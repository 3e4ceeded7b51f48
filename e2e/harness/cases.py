"""The end-to-end cases: the built program on a real desktop, used as a person uses it."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from gi.repository import Gio, GLib

from . import desktop, server
from .desktop import check, say, wait_until
from .server import NoAnswer, Reply, Status
from .world import API_KEY, SPOKEN, TYPED

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def elapsed_shown_last(screen):
    """The whole seconds the bar showed last while recording: the recording's duration as the
    page keeps it (it counts from its own start of the recording, not from the key press)."""
    for line in reversed(screen.lines()):
        parts = line.split(" | ")
        if "Recording..." in parts:
            minutes, seconds = next(p for p in parts if re.fullmatch(r"\d\d:\d\d", p)).split(":")
            return 60 * int(minutes) + int(seconds)
    raise desktop.CaseFailure("the bar never showed the recording's elapsed time")


def history_entries():
    try:
        return desktop.read_settings().get("history") or []
    except (OSError, ValueError):
        return []


@case
def batch_dictation(world):
    """Hotkey, speech, hotkey: the transcript after spoken punctuation is pasted into the
    focused window, copied to the clipboard and kept in the history."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(autoCopy=True, keepHistory=True))
    world.serve().transcription_replies.append(Reply(SPOKEN))
    world.start()
    clip = world.speech.clip("This is a test of dictation, spoken into the microphone.")

    started = world.start_recording()
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    stopped = world.press_hotkey()
    pasted = world.target.wait_for_text(TYPED, 30)
    say(f"measured: second press to paste {1000 * (pasted - stopped):.0f} ms, recording "
        f"{stopped - started:.2f} s")

    (upload,) = world.server.wait_for("transcription")
    world.check_upload(upload, clip)
    world.check_no_server_problems()
    check(desktop.clipboard_text() == TYPED, f"the clipboard holds {desktop.clipboard_text()!r}")
    entries = wait_until(history_entries, 5, "the history entry in settings.json")
    entry = entries[0]
    check(len(entries) == 1 and entry["text"] == TYPED and entry["wasPolished"] is False,
          f"history {entries}")
    # The bar is read by sampling; its last tick before the stop may fall between two samples.
    shown = elapsed_shown_last(world.screen)
    check(entry["duration"] in (shown, shown + 1),
          f"history duration {entry['duration']}, while the bar showed {shown} s at the stop")
    world.screen.wait_for(lambda text: TYPED in text, 5, "the bar to show the text")


@case
def polished_dictation(world):
    """Polishing on: the bar empties and grows fragment by fragment, the polished text is
    pasted."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(polishEnabled=True))
    fragments = ["Hello,", " this is", " a polished", " test."]
    polished = "".join(fragments)
    world.serve()
    world.server.transcription_replies.append(Reply(SPOKEN))
    world.server.chat_replies.append(Reply(polished, fragments, fragment_delay=0.6))
    world.start()
    clip = world.speech.clip("Polish this text please.")

    world.start_recording()
    time.sleep(0.3)
    world.speech.play(clip)
    mark = world.screen.mark()
    stopped = world.press_hotkey()
    shown = world.screen.wait_for(lambda text: polished in text, 30, "the polished text in the bar", since=mark)
    pasted = world.target.wait_for_text(polished, 15)
    say(f"measured: second press to paste {1000 * (pasted - stopped):.0f} ms; the bar showed {shown[-8:]}")

    # Each fragment made the text longer: the bar went through the growing prefixes.
    prefixes = ["".join(fragments[: n + 1]) for n in range(len(fragments))]
    grown = [p for p in prefixes if any(p in t.split(" | ") for t in shown)]
    check(len(grown) >= 3, f"the bar did not grow fragment by fragment: saw {grown} of {prefixes}")
    (chat,) = world.server.wait_for("chat")
    check(f"<transcript>\n{TYPED}\n</transcript>" in chat.details.get("transcript", ""),
          "the chat request does not carry the transcript after spoken punctuation")
    world.check_upload(world.server.wait_for("transcription")[0], clip)
    world.check_no_server_problems()


@case
def realtime_dictation(world):
    """Realtime mode: the fragments reach the bar while speaking, every recorded sample reaches
    the server, and the completed transcript is pasted."""
    desktop.store_key("openai", API_KEY)
    desktop.write_settings(desktop.onboarded_settings("openai", sttMode="realtime"))
    world.serve()
    script = server.RealtimeScript(deltas=["Hello", " this is", " realtime"], delta_every=0.8,
                                   transcript="Hello comma this is realtime period")
    world.server.realtime_script = script
    world.start(extra_env={"QUILLWAVE_TEST_REALTIME_URL":
                                f"{world.server.realtime_url}/v1/realtime?model=gpt-4o-transcribe"})
    clip = world.speech.clip("Hello, this is realtime transcription speaking for a few seconds.")

    mark = world.screen.mark()
    started = world.start_recording()
    recording_seen = time.monotonic()
    time.sleep(0.3)
    player = world.speech.play_in_background(clip)
    seen = world.screen.wait_for(lambda text: "realtime" in text, 20, "the last fragment in the bar", since=mark)
    player.wait()
    time.sleep(0.4)
    stopped = world.press_hotkey()
    pasted = world.target.wait_for_text("Hello, this is realtime.", 30)
    session = world.server.wait_for("realtime")[0]
    world.check_no_server_problems()

    check(all(any(d.strip() in t.split(" | ") for t in seen) for d in script.deltas),
          f"not every fragment reached the bar while recording: {seen}")
    recorded = stopped - started
    streamed = len(session.audio) / server.REALTIME_RATE
    say(f"measured: {streamed:.2f} s streamed for {recorded:.2f} s between the presses, "
        f"{session.details.get('appends')} appends; second press to paste {1000 * (pasted - stopped):.0f} ms")
    # The recording starts after the session has connected, somewhere between the first press
    # and the bar seen recording; it ends shortly after the second press.
    check(stopped - recording_seen - 0.5 < streamed < recorded + 0.5,
          f"{streamed:.2f} s of audio reached the server for a recording of "
          f"{stopped - recording_seen:.2f}–{recorded:.2f} s")
    check(not world.server.of_kind("transcription"), "the recording was uploaded as well")
    from . import wav
    rate, samples = wav.read_clip(clip)
    offset, correlation = wav.locate_clip(session.audio, wav.resample(samples, rate, server.REALTIME_RATE),
                                          server.REALTIME_RATE)
    say(f"measured: clip at {offset:.2f} s of the stream, correlation {correlation:.3f}")
    check(correlation >= 0.5, f"the streamed audio does not hold the speech ({correlation:.3f})")


@case
def escape_cancels(world):
    """Escape during a hotkey recording cancels it: nothing is uploaded or pasted."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(autoCopy=True, keepHistory=True))
    world.serve().transcription_replies.append(Reply(SPOKEN))
    world.start()
    clip = world.speech.clip("This recording will be cancelled.")

    world.start_recording()
    world.speech.play(clip)
    world.keyboard.press("Escape")
    world.screen.wait_for(lambda text: "Ready" in text, 10, "the bar to be ready again")
    time.sleep(3)
    check(not world.server.exchanges, f"the server was called: {[e.kind for e in world.server.exchanges]}")
    check(world.target.text() == "", f"the target received {world.target.text()!r}")
    check(not history_entries(), "a history entry was saved")
    # Escape is no longer taken from other applications once the recording is gone.
    world.target.focus()
    world.keyboard.press("Escape")
    check(world.program.alive(), "the program ended")


@case
def realtime_cancelled(world):
    """A cancelled realtime recording closes its session at once, not at the next dictation:
    Escape while recording, and Escape while the start still waits for the service."""
    desktop.store_key("openai", API_KEY)
    desktop.write_settings(desktop.onboarded_settings("openai", sttMode="realtime"))
    world.serve()
    world.start(extra_env={"QUILLWAVE_TEST_REALTIME_URL":
                                f"{world.server.realtime_url}/v1/realtime?model=gpt-4o-transcribe"})
    clip = world.speech.clip("This recording will be cancelled.")

    world.start_recording()
    session = world.server.wait_for("realtime", finished=False)[0]
    world.speech.play(clip)
    check(session.finished is None, "the session closed while recording")
    escaped = world.keyboard.press("Escape")
    world.screen.wait_for(lambda text: "Ready" in text and "Recording" not in text, 10, "the bar to be ready")
    wait_until(lambda: session.finished, 5, "the cancelled recording's session to close")
    say(f"measured: Escape to the session closed {session.finished - escaped:.2f} s")
    check(session.finished - escaped < 2, f"closed {session.finished - escaped:.2f} s after Escape")

    # Escape while the service has not yet answered the upgrade: the start ends in a cancel.
    world.server.realtime_upgrade_delay = 2.0
    mark = world.screen.mark()
    world.press_hotkey()
    wait_until(lambda: len(world.server.realtime_upgrades_asked) == 2, 10, "the second upgrade request")
    escaped = world.keyboard.press("Escape")
    session = world.server.wait_for("realtime", count=2, timeout=15)[1]
    shown = world.screen.wait_for(lambda text: "Ready" in text and "Recording" not in text, 10,
                                  "the bar to be ready", since=mark)
    say(f"measured: Escape during the start to the session closed {session.finished - escaped:.2f} s "
        f"(the service answers the upgrade 2 s after the request)")
    check(session.finished - escaped < 4, f"closed {session.finished - escaped:.2f} s after Escape")
    check(not world.server.of_kind("transcription"), "a cancelled recording was uploaded")
    check(world.target.text() == "", f"the target received {world.target.text()!r}")
    check(not any("Processing" in line for line in shown), "a cancelled recording was processed")


def tray_on_the_bus(program):
    """The program's tray item is on the session bus: the set-up hook's last step is done."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "ListNames", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE,
                          5000).unpack()[0]
    return any(n.startswith(f"org.kde.StatusNotifierItem-{program.pid}-") for n in names)


@case
def press_before_the_page_listens(world):
    """A press made as soon as the hotkey is grabbed (the tray, the set-up's last step, is on
    the bus), before the page has loaded, starts the recording once the page listens; the
    second press then stops it and the text is pasted."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(Reply(SPOKEN))
    clip = world.speech.clip("This is a test of dictation, spoken into the microphone.")
    program = world.start(until_ready=False)
    wait_until(lambda: tray_on_the_bus(program), 30, "the tray item on the bus", interval=0.01)
    pressed = world.press_hotkey()
    check(not world.screen.lines(), "the page had drawn already: the press came too late to tell")
    world.screen.wait_for(lambda text: "Recording" in text, 30, "the early press to start the recording")
    say(f"measured: early press to the recording {time.monotonic() - pressed:.2f} s")
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    world.press_hotkey()
    world.target.wait_for_text(TYPED, 30)
    world.check_upload(world.server.wait_for("transcription")[0], clip)


@case
def server_errors(world):
    """401, 429 and no answer give the bar's messages, and the next dictation still works."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.extend([
        Status(401, '{"error":{"message":"Invalid API key provided","type":"invalid_request_error","code":401}}'),
        Status(429, '{"error":{"message":"Rate limit reached for requests","type":"requests","code":429}}'),
        NoAnswer(),
        Reply(SPOKEN),
    ])
    world.start()
    clip = world.speech.clip("Errors happen.")

    for expected, timeout in (("Invalid API key. Please check your settings.", 15),
                              ("Rate limited. Please wait a moment.", 15),
                              ("Something went wrong. Please try again.", 45)):
        world.start_recording()
        world.speech.play(clip)
        stopped = world.press_hotkey()
        shown = world.screen.wait_for(lambda text: expected in text, timeout, f"{expected!r}")
        say(f"measured: {expected!r} after {time.monotonic() - stopped:.1f} s; the bar: {shown[-1]!r}")
        if expected.startswith("Rate"):
            check("20s" in shown[-1] or "19s" in shown[-1], f"no countdown badge: {shown[-1]!r}")
        if expected.startswith("Something"):
            check("Retry" in shown[-1], f"no Retry: {shown[-1]!r}")
        if expected.startswith("Invalid"):
            check("Retry" not in shown[-1], f"Retry offered for a refused key: {shown[-1]!r}")
    check(world.target.text() == "", f"an error pasted {world.target.text()!r}")
    world.dictate(clip, TYPED)
    world.check_no_server_problems()
    check(len(world.server.of_kind("transcription")) == 4, "not one upload per dictation")


@case
def microphone_unplugged(world):
    """The microphone goes away mid-recording: no crash, the device-gone text, and the next
    dictation works once it is back."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.extend([Reply("Cut short"), Reply(SPOKEN)])
    world.start()
    microphone = desktop.Microphone()
    clip = world.speech.clip("The microphone is unplugged while I am speaking these words.")

    world.start_recording()
    player = world.speech.play_in_background(clip)
    time.sleep(1.5)
    microphone.unplug()
    player.wait()
    gone = "an error occurred on stream: The requested device is no longer available. For example, it has been unplugged."
    wait_until(lambda: gone in world.program.stderr(), 10, "the device-gone line on standard error")
    check(world.program.alive(), "the program ended when the microphone went away")
    world.press_hotkey()
    world.target.wait_for_text("Cut short", 30)
    (first,) = world.server.wait_for("transcription")
    say(f"measured: {first.details.get('seconds', 0):.2f} s uploaded of the recording cut short")
    check(0.5 < first.details.get("seconds", 0) < 4, "the audio before the loss was not kept")

    microphone.plug_in()
    time.sleep(0.5)
    world.target.clear()
    world.dictate(clip, TYPED)
    world.check_upload(world.server.wait_for("transcription", 2)[1], clip)
    world.check_no_server_problems()


class TrayMenu:
    """The program's tray item and its menu, reached over the session bus as a status area
    reaches them."""

    def __init__(self, program):
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        names = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", reply="(as)")[0]
        items = [n for n in names if n.startswith(f"org.kde.StatusNotifierItem-{program.pid}-")]
        check(len(items) == 1, f"tray items on the bus: {items}")
        self._item = items[0]
        self._menu = self._call(self._item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        layout = self._call(self._item, self._menu, "com.canonical.dbusmenu", "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")[1]
        self.ids = {child[1].get("label"): child[0] for child in layout[2]}  # label -> item id

    def _call(self, name, path, interface, method, args=None, reply="()"):
        return self._bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                   Gio.DBusCallFlags.NONE, 5000).unpack()

    def activate(self):
        """A click on the tray icon itself."""
        self._call(self._item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   GLib.Variant("(ii)", (0, 0)))

    def choose(self, label):
        """The user picks the menu item with this label."""
        self._call(self._item, self._menu, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (self.ids[label], "clicked", GLib.Variant("s", ""), 0)))


@case
def tray(world):
    """The tray: Activate shows the window, "Settings" opens the settings, "Quit" ends the
    program with status 0."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.start(paste_target=False)
    tray_menu = TrayMenu(world.program)
    check(list(tray_menu.ids) == ["Settings", "History", "Toggle Polish ✨", "Quit"],
          f"menu {list(tray_menu.ids)}")

    window = world.program.window()
    check(not desktop.window_state(window)[0], "the window shows before anything asked for it")
    tray_menu.activate()
    wait_until(lambda: desktop.window_state(window)[0], 10, "Activate to show the window")
    say(f"measured: Activate showed the window at {desktop.window_state(window)[1:]}")

    tray_menu.choose("Settings")
    wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 10, "the settings size 700 x 550")
    say("measured: Settings gave the window 700 x 550")
    tray_menu.choose("Quit")
    status = world.program.wait_exit(10)
    check(status == 0, f"Quit ended the program with status {status}")


@case
def tray_choice_before_the_page_listens(world):
    """"Settings" chosen from the tray as soon as it is there, before the page has loaded: the
    settings show once the page listens."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    program = world.start(paste_target=False, until_ready=False)
    wait_until(lambda: tray_on_the_bus(program), 30, "the tray item on the bus", interval=0.01)
    chosen = time.monotonic()
    TrayMenu(program).choose("Settings")
    check(not world.screen.lines(), "the page had drawn already: the choice came too late to tell")
    window = program.window()
    wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 30, "the settings to show")
    say(f"measured: early Settings to the settings shown {time.monotonic() - chosen:.2f} s")


@case
def malformed_settings(world):
    """A settings.json that is not JSON: the program starts, keeps the file aside and begins as
    on a first run (the onboarding, 550 x 600); with the chosen provider gone with the file, the
    hotkey takes the "API key required" path, which opens the settings (700 x 550)."""
    desktop.store_key("custom", API_KEY)
    broken = '{"apiProvider": "custom", "hasCompletedOnboarding": tru'
    path = desktop.write_settings(broken)
    world.start()
    aside = path.with_name("settings.json.corrupt")
    check(aside.exists() and aside.read_text() == broken, "the malformed file was not kept aside unchanged")
    window = world.program.window()
    wait_until(lambda: desktop.window_state(window) == (True, 550, 600), 10, "the onboarding's 550 x 600")
    world.press_hotkey()
    wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 10,
               "the settings to open at 700 x 550")
    check(world.program.alive(), "the program ended")
    say("measured: the onboarding showed at 550 x 600, the hotkey opened the settings at 700 x 550")


@case
def no_secret_service(world):
    """No Secret Service on the bus at all: the program starts, and the hotkey shows "API key
    required" in the bar, then opens the settings, instead of failing silently."""
    desktop.write_settings(desktop.onboarded_settings())
    world.start()
    world.press_hotkey()
    shown = world.screen.wait_for(lambda text: "API key required" in text, 15, '"API key required"')
    window = world.program.window()
    wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 10,
               "the settings to open at 700 x 550")
    check(world.program.alive(), "the program ended")
    say(f"measured: the bar showed {shown[-1]!r}, then the settings opened at 700 x 550")


@case
def locked_keyring(world):
    """The keyring is locked at login: its unlock prompt shows once at start and the program
    goes on meanwhile (the tray answers); dismissed, it does not come back for the other keys,
    and the hotkey then finds no key ("API key required")."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    desktop.lock_keyring()
    program = world.start(until_ready=False)
    prompt = wait_until(desktop.unlock_prompts, 30, "the unlock prompt")[0]
    asked = time.monotonic()
    TrayMenu(program)  # its calls are answered on the main loop
    say(f"measured: the tray answered in {time.monotonic() - asked:.2f} s while the prompt is up")
    check(desktop.unlock_prompts(), "the prompt went away by itself")

    subprocess.run(["xdotool", "windowfocus", "--sync", prompt, "key", "Escape"], check=True)
    wait_until(lambda: not desktop.unlock_prompts(), 10, "the prompt to go")
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        check(not desktop.unlock_prompts(), "the prompt came back after its dismissal")
        time.sleep(0.1)
    program.wait_ready()
    world.target.focus()
    world.press_hotkey()
    world.screen.wait_for(lambda text: "API key required" in text, 15, '"API key required"')
    check(not desktop.unlock_prompts(), "the hotkey brought the prompt back")
    check(program.alive(), "the program ended")


@case
def keyring_not_answering(world):
    """The keyring's daemon hangs from before the start (stopped): a press at start is answered
    within seconds with "The keyring does not answer" instead of waiting for the keyring, and
    when the daemon answers again 30 s later, nothing records."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve()
    with desktop.StoppedKeyring():
        program = world.start(until_ready=False)
        started = time.monotonic()
        wait_until(lambda: tray_on_the_bus(program), 30, "the tray item on the bus", interval=0.01)
        pressed = world.press_hotkey()
        world.screen.wait_for(lambda text: "The keyring does not answer" in text, 20,
                              "the bar to say that the keyring does not answer")
        say(f"measured: press to the bar's message {time.monotonic() - pressed:.2f} s")
        time.sleep(max(0.0, started + 30 - time.monotonic()))
    let_go = time.monotonic()
    while time.monotonic() < let_go + 5:
        check(not record_streams(program.pid), "the microphone went on once the keyring answered")
        check("Recording" not in world.screen.text(), "the bar records once the keyring answered")
        time.sleep(0.1)
    check(not world.server.of_kind("transcription"), "something was uploaded")
    check(program.alive(), "the program ended")


# -- quitting while work still runs ------------------------------------------------------------

SANITIZER_REPORTS = ("AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:")


def check_quits_cleanly(world):
    """"Quit" ends the program with status 0 soon, and nothing went wrong on the way out."""
    chosen = time.monotonic()
    TrayMenu(world.program).choose("Quit")
    status = world.program.wait_exit(20)
    say(f"measured: ended {time.monotonic() - chosen:.2f} s after Quit")
    check(status == 0, f"Quit ended the program with status {status}")
    reports = [line for line in world.program.stderr().splitlines()
               if any(report in line for report in SANITIZER_REPORTS)]
    check(not reports, f"reports on the way out: {reports}")


@case
def quit_while_recording(world):
    """"Quit" while the microphone records: the stream is stopped before the program exits."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.start(paste_target=False)
    world.start_recording()
    time.sleep(1.0)
    check_quits_cleanly(world)


@case
def quit_during_request(world):
    """"Quit" while the upload waits for an answer that never comes: the request ends with the
    program instead of holding it."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(NoAnswer())
    world.start(paste_target=False)
    world.start_recording()
    time.sleep(1.0)
    world.press_hotkey()
    world.server.wait_for("transcription", timeout=30, finished=False)
    check_quits_cleanly(world)


@case
def quit_after_a_minute_at_ready(world):
    """The window shown at "Ready" for over a minute, long enough for the engine to collect and
    tear down a script context of its own, then "Quit": nothing is reported on the way, under
    the sanitizer builds too (make test-sanitized runs this case)."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    program = world.start(paste_target=False)
    TrayMenu(program).activate()
    world.screen.wait_for(lambda text: "Ready" in text, 15, "the bar at Ready")
    shown = time.monotonic()
    while time.monotonic() < shown + 70:
        check(program.alive(), f"the program ended at Ready: {program.stderr()[-2000:]}")
        time.sleep(0.5)
    check_quits_cleanly(world)


def check_quit_within(world, seconds):
    """"Quit" ends the program within the time, with status 0."""
    chosen = time.monotonic()
    TrayMenu(world.program).choose("Quit")
    status = world.program.wait_exit(seconds)
    say(f"measured: ended {time.monotonic() - chosen:.2f} s after Quit")
    check(status == 0, f"Quit ended the program with status {status}")


@case
def quit_with_keyring_not_answering(world):
    """"Quit" 3 s after a start with the keyring's daemon hung (stopped) from before it: the key
    calls that wait on it hold nothing up, and the program ends within 5 s."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    with desktop.StoppedKeyring():
        program = world.start(paste_target=False, until_ready=False)
        started = time.monotonic()
        wait_until(lambda: tray_on_the_bus(program), 30, "the tray item on the bus", interval=0.01)
        time.sleep(max(0.0, started + 3 - time.monotonic()))
        check_quit_within(world, 5)


@case
def quit_with_unlock_prompt_up(world):
    """"Quit" while the keyring's unlock prompt waits for the user (the keyring locked at
    login): the program ends within 5 s, the prompt still up."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    desktop.lock_keyring()
    program = world.start(paste_target=False, until_ready=False)
    wait_until(desktop.unlock_prompts, 30, "the unlock prompt")
    wait_until(lambda: tray_on_the_bus(program), 30, "the tray item on the bus", interval=0.01)
    check_quit_within(world, 5)


class SilentListener:
    """A TCP listener on 127.0.0.1 that accepts and never answers: a stalled realtime server,
    proxy or captive portal. What clients send is read and dropped."""

    def __init__(self):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self._socket.settimeout(0.1)
        self.connections = []
        self._stopped = False
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def url(self):
        return f"ws://127.0.0.1:{self._socket.getsockname()[1]}/v1/realtime?model=gpt-4o-transcribe"

    def _accept(self):
        while not self._stopped:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                continue
            connection.setblocking(False)
            self.connections.append(connection)

    def still_open(self):
        """The accepted connections that the client has not closed."""
        open_ones = 0
        for connection in list(self.connections):
            try:
                while connection.recv(4096):
                    pass
            except BlockingIOError:
                open_ones += 1  # nothing more to read, and the client is still there
            except OSError:
                pass
        return open_ones

    def stop(self):
        self._stopped = True
        self._thread.join()
        for connection in self.connections:
            connection.close()
        self._socket.close()


def record_streams(pid):
    """The program's record streams on the PulseAudio server."""
    listing = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return listing.count(f'application.process.id = "{pid}"')


@case
def stalled_realtime_server(world):
    """A realtime server that accepts the connection and never answers: the start gives up at
    its time limit and the recording goes on; presses and Escape during the start are acted on
    once it is over; there is never more than one session or one record stream, and nothing
    stays open afterwards. (Escape ends each dictation: a stop would upload to the real provider.)"""
    desktop.store_key("openai", API_KEY)
    desktop.write_settings(desktop.onboarded_settings("openai", sttMode="realtime"))
    stalled = SilentListener()
    world._started.append(stalled.stop)
    world.start(extra_env={"QUILLWAVE_TEST_REALTIME_URL": stalled.url()})
    pid = world.program.pid
    failed_starts = lambda: world.program.stderr().count("Realtime session failed to start")  # noqa: E731

    # One press: the bar records at once, while the set-up runs out of time behind it.
    pressed = world.press_hotkey()
    world.screen.wait_for(lambda text: "Recording" in text, 15, "the bar to record")
    say(f"measured: first press to the recording state {time.monotonic() - pressed:.2f} s "
        "with a stalled realtime server")
    wait_until(failed_starts, 40, "the set-up to run out of time")
    check(failed_starts() == 1 and "WebSocket connection failed: timed out" in world.program.stderr(),
          "the start did not fail with the time limit's text")
    check(record_streams(pid) == 1, f"{record_streams(pid)} record streams while recording")
    world.keyboard.press("Escape")
    world.screen.wait_for(lambda text: "Ready" in text and "Recording" not in text, 10, "the bar to be ready")
    wait_until(lambda: record_streams(pid) == 0, 10, "the microphone to be released")

    # Presses during the start, then Escape: one session, one stream, then a cancel.
    mark = world.screen.mark()
    for _ in range(5):
        world.press_hotkey()
        time.sleep(0.15)
    world.keyboard.press("Escape")
    most = 0
    deadline = time.monotonic() + 40
    while failed_starts() < 2 and time.monotonic() < deadline:
        most = max(most, record_streams(pid))
        time.sleep(0.2)
    check(failed_starts() == 2, "the second start did not end")
    wait_until(lambda: record_streams(pid) == 0, 10, "the microphone to be released after the cancel")
    shown = world.screen.wait_for(lambda text: "Ready" in text and "Recording" not in text, 10,
                                  "the bar to be ready", since=mark)
    check(most <= 1, f"{most} record streams at once")
    check(len(stalled.connections) == 2, f"{len(stalled.connections)} realtime connections for two starts")
    wait_until(lambda: stalled.still_open() == 0, 10, "the abandoned connections to be closed")
    check(world.target.text() == "", f"the target received {world.target.text()!r}")
    check(not any("Processing" in line for line in shown), "a cancelled recording was processed")


# -- a Wayland login ---------------------------------------------------------------------------

INTO_NATIVE = "Pasted into a Wayland window."
INTO_SECOND = "Pasted where the focus went."
INTO_TERMINAL = "Pasted into a terminal."
INTO_BROWSER = "Pasted into a browser."


def focus_x11_target(world):
    """Gives the focus back to the X11 paste target, as a click would, so that the hotkey
    (an X11 grab) reaches the program."""
    subprocess.run(["swaymsg", '[shell="xwayland" title="^Paste target$"] focus'],
                   capture_output=True, timeout=10)
    wait_until(lambda: world.focused_window() == world.target.xid, 10, "the X11 target's focus")


def dictate_into_new_native_window(world, text, open_window):
    """A dictation started in the X11 target; while its transcript is on the way a native
    Wayland window opens and takes the focus. Returns the window and the seconds from the
    second press to the paste there."""
    clip = world.speech.clip(text)
    world.start_recording()
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    stopped = world.press_hotkey()
    native = open_window()
    wait_until(lambda: world.focused_window() in (None, 0), 10, "the X11 focus to go to the Wayland window")
    return native, wait_until(lambda: native.text() == text and time.monotonic(), 30,
                              f"{text!r} in the Wayland window, which holds {native.text()!r}") - stopped


@case
def wayland_login(world):
    """Run inside e2e/wayland-session: WAYLAND_DISPLAY and DISPLAY both set. The program runs
    through Xwayland with its window there and says so once, with sway's line that binds the
    hotkey, on standard error and in one notification. With an X11 window focused the
    text is pasted there as on X11; with a native Wayland window focused when the transcript
    comes, it is pasted there with Shift+Insert through the compositor's virtual keyboard, and
    both selections hold it as Wayland applications read them. The one chord pastes in a GTK 3
    window, a terminal emulator (foot, from PRIMARY) and a browser (WebKit)."""
    check(os.environ.get("WAYLAND_DISPLAY"), "not inside a Wayland session")
    notifications = Notifications(world.logs)
    world._started.append(notifications.stop)
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    # The later answers wait, so that a native window can take the focus in the meantime.
    world.serve().transcription_replies.extend(
        [Reply(SPOKEN), Reply(INTO_NATIVE, delay=4), Reply(INTO_SECOND, delay=4),
         Reply(INTO_TERMINAL, delay=5), Reply(INTO_BROWSER, delay=8)])
    world.start(extra_env={"GDK_BACKEND": None})
    # Said once the desktop's portal has answered that it has no global shortcuts here; nobody
    # reads the program's standard error (a file), so the desktop shows the line once as well.
    wait_until(lambda: "Wayland session: Quillwave runs through Xwayland, and its hotkey and Escape "
               "reach only X11 applications." in world.program.stderr(), 30,
               "the line about the Wayland session on standard error")
    binding = f"in sway's config: bindsym Ctrl+Shift+space exec {world.program_path} --toggle."
    check(binding in world.program.stderr(), "the line names no binding for sway")
    shown = wait_until(notifications.bodies, 10, "the line in a notification")
    check(len(shown) == 1 and binding in shown[0], f"the desktop was sent {shown}")

    # An X11 window focused on the Wayland login: the X11 paste.
    stopped, pasted = world.dictate(world.speech.clip(SPOKEN), TYPED)
    check(world.target.chords() == ["ctrl+v"], f"the X11 target saw {world.target.chords()}")
    say(f"measured: X11 route, second press to paste {pasted - stopped:.2f} s; an X11 selection "
        f"of the program read by a Wayland client: {desktop.wayland_selection()!r}")

    # A native Wayland window focused at the paste.
    def gtk_window(name):
        return lambda: desktop.PasteTarget(world.logs, world.keyboard, wayland=True, name=name)

    first, seconds = dictate_into_new_native_window(world, INTO_NATIVE, gtk_window("native-first"))
    say(f"measured: Wayland route, second press to paste {seconds:.2f} s")
    check(first.chords() == ["shift+insert"], f"the Wayland window saw {first.chords()}")
    for primary in (False, True):
        held = desktop.wayland_selection(primary)
        check(held == INTO_NATIVE, f"{'PRIMARY' if primary else 'CLIPBOARD'} holds {held!r}")
    check(world.target.text() == TYPED, f"the X11 target holds {world.target.text()!r}")

    # Started in one window, pasted in another: where the focus is at the paste.
    focus_x11_target(world)
    second, seconds = dictate_into_new_native_window(world, INTO_SECOND, gtk_window("native-second"))
    say(f"measured: Wayland route again, second press to paste {seconds:.2f} s")
    check(first.text() == INTO_NATIVE and world.target.text() == TYPED,
          f"the others hold {first.text()!r} (Wayland) and {world.target.text()!r} (X11)")

    # The same chord in a terminal emulator and in a browser.
    windows = [first, second]
    for kind, text in (("terminal", INTO_TERMINAL), ("browser", INTO_BROWSER)):
        focus_x11_target(world)
        window, seconds = dictate_into_new_native_window(
            world, text, lambda: desktop.WaylandApplication(world.logs, kind))
        say(f"measured: Wayland route into the {kind}, second press to paste {seconds:.2f} s")
        windows.append(window)
    check("Falling back to typing" not in world.program.stderr(), "a paste fell back to typing")
    # X11 applications read the clipboard once an X11 window has the focus again.
    focus_x11_target(world)
    check(desktop.clipboard_text() == INTO_BROWSER, f"X11 clients read {desktop.clipboard_text()!r}")
    for window in windows:
        window.stop()
    check(world.program.alive(), "the program ended")


class Notifications:
    """The desktop's notification service (harness/notifications.py), recording what it is sent."""

    def __init__(self, logs):
        self.log = logs / "notifications.jsonl"
        self._process = subprocess.Popen([desktop.PYTHON, str(desktop.HERE / "notifications.py"),
                                          str(self.log)], stderr=open(logs / "notifications.err", "ab"))
        wait_until(lambda: name_has_owner("org.freedesktop.Notifications"), 20,
                   "the notification service on the bus")

    def bodies(self):
        import json
        if not self.log.exists():
            return []
        return [json.loads(line)["body"] for line in self.log.read_text().splitlines() if line.strip()]

    def stop(self):
        self._process.terminate()
        self._process.wait()


def name_has_owner(name):
    """Whether a process holds the name on this desktop's session bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                          5000, None)
    return reply.unpack()[0]


def session_command(world, option, env=None):
    """Runs `quillwave OPTION` as another process of the session; returns the finished process
    and how long it took."""
    started = time.monotonic()
    done = subprocess.run([world.program_path, option], capture_output=True, text=True, timeout=30,
                          env=env)
    return done, time.monotonic() - started


@case
def toggle_command(world):
    """`quillwave --toggle` and `--cancel`, as a desktop's keyboard settings run them: with no
    Quillwave running each says so and fails, starting nothing; with one running they start
    and stop a dictation as the hotkey does, and cancel one as Escape does."""
    for option in ("--toggle", "--cancel"):
        done, took = session_command(world, option)
        check(done.returncode != 0 and "Quillwave is not running" in done.stderr,
              f"{option} with no program: status {done.returncode}, {done.stderr!r}")
        check(not name_has_owner("com.quillwave.app"), f"{option} started a program")
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(Reply(SPOKEN))
    world.start()
    clip = world.speech.clip("Started and stopped from the command line.")

    done, took = session_command(world, "--toggle")
    check(done.returncode == 0 and done.stderr == "", f"--toggle: {done.returncode}, {done.stderr!r}")
    say(f"measured: --toggle returned after {1000 * took:.0f} ms")
    world.screen.wait_for(lambda text: "Recording" in text, 15, "the bar to record")
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    session_command(world, "--toggle")
    world.target.wait_for_text(TYPED, 30)
    (upload,) = world.server.wait_for("transcription")
    world.check_upload(upload, clip)

    mark = world.screen.mark()
    session_command(world, "--toggle")
    world.screen.wait_for(lambda text: "Recording" in text, 15, "the bar to record again", since=mark)
    done, _ = session_command(world, "--cancel")
    check(done.returncode == 0, f"--cancel: {done.returncode}, {done.stderr!r}")
    world.screen.wait_for(lambda text: "Ready" in text, 10, "the bar to be ready again", since=mark)
    time.sleep(2)
    check(len(world.server.exchanges) == 1, "the cancelled recording was uploaded")
    check(world.program.alive(), "the program ended")


@case
def wayland_toggle_command(world):
    """Run inside e2e/wayland-session. The documented sway binding (`bindsym Ctrl+Shift+space
    exec quillwave --toggle`), pressed while a native Wayland window has the focus, where no X11
    key grab reaches: it starts a recording and stops it, and the transcript is pasted into that
    window and is on the clipboard."""
    check(os.environ.get("WAYLAND_DISPLAY"), "not inside a Wayland session")
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(Reply(SPOKEN))
    world.start(extra_env={"GDK_BACKEND": None})
    # The compositor runs the binding as its own user, who may not reach into the build folder
    # (a clone in a private folder): it runs a copy of the program from a folder open to all.
    shared = Path(tempfile.mkdtemp(prefix="quillwave-bin."))
    world._started.append(lambda: shutil.rmtree(shared, ignore_errors=True))
    shared.chmod(0o755)
    program = shutil.copy2(world.program_path, shared / "quillwave")
    bound = subprocess.run(["swaymsg", f"bindsym Ctrl+Shift+space exec {program} --toggle"],
                           capture_output=True, text=True)
    check(bound.returncode == 0, f"swaymsg: {bound.stdout} {bound.stderr}")
    native = desktop.PasteTarget(world.logs, world.keyboard, wayland=True)
    world._started.append(native.stop)
    wait_until(lambda: world.focused_window() in (None, 0), 10, "the focus to go to the Wayland window")
    clip = world.speech.clip("Dictated from a Wayland window.")

    def chord():
        subprocess.run(["wtype", "-M", "ctrl", "-M", "shift", "-k", "space", "-m", "shift", "-m", "ctrl"],
                       check=True, timeout=10)

    chord()
    wait_until(lambda: record_streams(world.program.pid), 15, "a record stream of the program")
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    chord()
    (upload,) = world.server.wait_for("transcription")
    world.check_upload(upload, clip)
    native.wait_for_text(TYPED, 30)
    # The clipboard as the focused Wayland window reads it: sway lets X11 clients read it only
    # while an X11 window has the focus.
    check(desktop.wayland_selection() == TYPED, f"the clipboard holds {desktop.wayland_selection()!r}")
    check(world.program.alive(), "the program ended")


class PortalDesktop:
    """Debian's xdg-desktop-portal frontend on the session bus, with the test's own desktop
    behind it (harness/shortcuts_backend.py) as the backend of its global shortcuts, picked by
    the portal file's UseIn for XDG_CURRENT_DESKTOP."""

    DESKTOP = "quillwavetest"
    BACKEND = "org.freedesktop.impl.portal.desktop.quillwavetest"

    def __init__(self, logs):
        folder = logs / "portals"
        folder.mkdir()
        (folder / "quillwavetest.portal").write_text(
            f"[portal]\nDBusName={self.BACKEND}\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
            f"UseIn={self.DESKTOP}\n")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self._processes = [subprocess.Popen(
            [desktop.PYTHON, str(desktop.HERE / "shortcuts_backend.py"), self.BACKEND],
            stderr=open(logs / "shortcuts-backend.err", "ab"))]
        wait_until(lambda: name_has_owner(self.BACKEND), 20, "the test's shortcuts backend on the bus")
        env = dict(os.environ, XDG_DESKTOP_PORTAL_DIR=str(folder), XDG_CURRENT_DESKTOP=self.DESKTOP)
        self._processes.append(subprocess.Popen(
            ["/usr/libexec/xdg-desktop-portal", "--replace", "--verbose"], env=env,
            stdout=open(logs / "xdg-desktop-portal.log", "ab"), stderr=subprocess.STDOUT))
        wait_until(lambda: name_has_owner("org.freedesktop.portal.Desktop"), 30, "the portal on the bus")

    def _test(self, method, args=None):
        return self.bus.call_sync(self.BACKEND, "/org/freedesktop/portal/desktop", "com.quillwave.TestDesktop",
                                  method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def calls(self, method):
        import json
        return [call["args"] for call in json.loads(self._test("Calls")[0]) if call["method"] == method]

    def press(self, shortcut="dictation"):
        self._test("Press", GLib.Variant("(s)", (shortcut,)))

    def retrigger(self, trigger, shortcut="dictation"):
        self._test("Retrigger", GLib.Variant("(ss)", (shortcut, trigger)))

    def decline(self, declining=True):
        self._test("Decline", GLib.Variant("(b)", (declining,)))

    def forget(self):
        self._test("Forget")

    def stop(self):
        for process in reversed(self._processes):
            process.terminate()
            process.wait()


@case
def wayland_portal(world):
    """A Wayland login whose desktop has the global-shortcuts portal: the program binds its
    hotkey there with the configured chord as the preferred trigger and says so at start; the
    desktop's activation starts and stops a dictation; a second start reuses the binding without
    asking; a bind the user declines leaves the command to bind, and says so."""
    portal = PortalDesktop(world.logs)
    world._started.append(portal.stop)
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(Reply(SPOKEN))
    wayland = {"WAYLAND_DISPLAY": "wayland-quillwave-test", "XDG_CURRENT_DESKTOP": PortalDesktop.DESKTOP}
    world.start(extra_env=wayland)
    via_portal = ("Its hotkey works in every application through the desktop's global shortcuts, as "
                  "CTRL+SHIFT+space")
    wait_until(lambda: via_portal in world.program.stderr(), 30, "the start-up line naming the portal")
    (bind,) = portal.calls("BindShortcuts")
    (shortcut_id, properties), = bind[2]
    check(shortcut_id == "dictation" and properties.get("preferred_trigger") == "CTRL+SHIFT+space",
          f"the bind asked for {bind[2]}")

    clip = world.speech.clip("Started from the desktop's shortcut.")
    portal.press()
    world.screen.wait_for(lambda text: "Recording" in text, 15, "the bar to record")
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    portal.press()
    world.target.wait_for_text(TYPED, 30)
    (upload,) = world.server.wait_for("transcription")
    world.check_upload(upload, clip)
    # The user gives it another chord in the desktop's settings.
    portal.retrigger("Super+D")
    wait_until(lambda: "now give Quillwave's hotkey as Super+D." in world.program.stderr(), 20,
               "the program to take the new trigger")

    # A second start: the binding made before is listed, and nothing asks again.
    world.program.stop()
    world.start(extra_env=wayland)
    wait_until(lambda: "global shortcuts, as Super+D" in world.program.stderr(), 30, "the second start's line")
    check(len(portal.calls("BindShortcuts")) == 1, "the second start asked to bind again")
    check(len(portal.calls("ListShortcuts")) == 2, "the second start did not list the bindings")

    # Declined: the command to bind, said at start.
    world.program.stop()
    portal.forget()
    portal.decline()
    world.start(extra_env=wayland)
    declined = "The desktop's global shortcuts did not take it: the request to bind it was declined."
    wait_until(lambda: declined in world.program.stderr(), 30, "the start-up line of the declined bind")
    check("--toggle" in world.program.stderr().split(declined, 1)[1], "the line names no command to bind")
    check(world.program.alive(), "the program ended")


# -- the cues ----------------------------------------------------------------------------------

def uncorked_streams(program):
    """The web process's playback streams that play (a desktop's "playing audio")."""
    return [index for index, corked in desktop.playback_streams(desktop.web_processes(program.pid))
            if not corked]


def dictations_with_cues(world, enabled, count):
    """COUNT dictations in a row from the start, heard on the speaker: per dictation the start
    press, when the bar showed the recording, the start cue heard (or None), the stop press and
    the stop cue heard (or None). Speech plays only once the start cue has had its time, and the
    stop press waits for the speaker to fall quiet."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(audioFeedbackEnabled=enabled))
    world.serve().transcription_replies.extend(Reply(SPOKEN) for _ in range(count))
    speaker = desktop.Speaker()
    world._started.append(speaker.stop)
    world.start()
    clip = world.speech.clip("Listen for the cues.")
    time.sleep(0.5)
    check(not speaker.first_sound(0), "a sound played before the hotkey")

    heard = []
    for number in range(count):
        if number:
            world.target.clear()
        started = world.start_recording()
        shown = time.monotonic()
        wait_until(lambda: time.monotonic() > started + 1 and speaker.quiet_since(0.2), 10,
                   "the start cue to end")
        at_start = speaker.first_sound(started)
        world.speech.play(clip)
        wait_until(lambda: speaker.quiet_since(0.3), 10, "the speech to end")
        stopped = world.press_hotkey()
        world.target.wait_for_text(TYPED, 30)
        wait_until(lambda: time.monotonic() > stopped + 1 and speaker.quiet_since(0.2), 10,
                   "the stop cue to end")
        heard.append((started, shown, at_start, stopped, speaker.first_sound(stopped)))
    # The engine's media player looked for GStreamer elements that Debian ships only in its large
    # plugins-bad package and printed that they were missing; Web Audio needs none of them.
    engine_lines = [line for line in world.program.stderr().splitlines()
                    if "gst-plugins-bad" in line or "Please install it" in line]
    check(not engine_lines, f"the engine printed that something is missing: {engine_lines}")
    return heard


@case
def cues_play(world):
    """With the cues on (the default), four dictations from the start: every cue is heard on the
    speaker, the start cue within 0.5 s of the recording's start (the bar showing it: how long
    the microphone takes to open is not the cue's) and the stop cue within 0.5 s of the press;
    5 s after the last cue no stream of the web process plays."""
    heard = dictations_with_cues(world, True, 4)
    after_press = lambda at, press: "never" if at is None else f"{at - press:.2f} s"  # noqa: E731
    say("measured: cue delays after each press " + ", ".join(
        f"{after_press(a, s)}, {after_press(b, t)}" for s, _, a, t, b in heard))
    say("measured: start cues after the bar showed the recording " + ", ".join(
        after_press(a, shown) for _, shown, a, _, _ in heard))
    for number, (_, shown, at_start, stopped, at_stop) in enumerate(heard, 1):
        check(at_start and at_start - shown <= 0.5, f"dictation {number}: the start cue was late or never heard")
        check(at_stop and at_stop - stopped <= 0.5, f"dictation {number}: the stop cue was late or never heard")
    last = max(t for _, _, a, _, b in heard for t in (a, b))
    time.sleep(max(0.0, last + 5 - time.monotonic()))
    playing = uncorked_streams(world.program)
    check(not playing, f"streams of the web process still play 5 s after the last cue: {playing}")


@case
def cues_off(world):
    """With the cues off, a whole dictation plays nothing."""
    ((_, _, at_start, _, at_stop),) = dictations_with_cues(world, False, 1)
    check(not at_start and not at_stop, f"a cue was heard with the cues off (at {at_start}, {at_stop})")
    check(not uncorked_streams(world.program), "a stream of the web process plays with the cues off")


# -- the web process ends ----------------------------------------------------------------------

@case
def web_process_killed(world):
    """The web process is killed during a recording, as the out-of-memory killer would: the
    microphone is released at once, a new page comes back, and the next dictation pastes."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.serve().transcription_replies.append(Reply(SPOKEN))
    world.start()
    pid = world.program.pid
    mounted = lambda: world.program.stderr().count("Provider keys found")  # noqa: E731, the page's settings load
    check(mounted() == 1, "the page did not load its settings once at start-up")
    world.start_recording()
    time.sleep(1.0)
    check(record_streams(pid) == 1, f"{record_streams(pid)} record streams while recording")
    (first,) = desktop.web_processes(pid)

    killed = time.monotonic()
    os.kill(first, 9)
    wait_until(lambda: record_streams(pid) == 0, 2, "the microphone to be released")
    released = time.monotonic() - killed
    # The user presses to stop the recording that the death has just ended: the new page must
    # not start one from that press.
    time.sleep(max(0.0, killed + 0.5 - time.monotonic()))
    world.press_hotkey()
    wait_until(lambda: [p for p in desktop.web_processes(pid) if p != first], 20, "a new web process")
    wait_until(lambda: mounted() == 2, 30, "the new page to load its settings")
    back = time.monotonic() - killed
    say(f"measured: microphone released {released:.2f} s after the kill, the page back {back:.2f} s after it")
    world.program.wait_ready()  # a recording started from the press would show by now
    check(record_streams(pid) == 0, "the press made after the death started a recording in the new page")
    check(world.program.alive(), "the program ended with its web process")
    check(not desktop.window_state(world.program.window())[0], "the bar of the dead page still shows")

    # Ended again at once, as a web process that fails at every load would: the next page
    # waits a moment instead of the program spinning on them, and still comes back.
    (second,) = desktop.web_processes(pid)
    killed = time.monotonic()
    os.kill(second, 9)
    wait_until(lambda: mounted() == 3, 30, "the third page to load its settings")
    back = time.monotonic() - killed
    say(f"measured: killed again at once, the page back {back:.2f} s after it")
    check(back > 2.5, "the page loaded again at once after a second end in a row")

    time.sleep(1.0)  # the new page settles
    world.dictate(world.speech.clip("After the page came back."), TYPED)
    world.check_no_server_problems()
    check(len(world.server.of_kind("transcription")) == 1, "the killed recording was uploaded")


# -- under a window manager --------------------------------------------------------------------

@case
def window_manager_close(world):
    """Under a window manager, Alt+F4 on the onboarding, or on the settings over it, hides the
    window: the program lives on, the onboarding stays due (the settings are left), and the tray
    shows the window again with the onboarding; only "Quit" ends the program."""
    desktop.store_key("custom", API_KEY)
    world.window_manager()
    world.start(paste_target=False)  # a first run: the onboarding shows
    window = world.program.window()
    tray_menu = TrayMenu(world.program)
    for chosen, size in ((None, (550, 600)), ("Settings", (700, 550))):
        if chosen:
            tray_menu.choose(chosen)
        wait_until(lambda: desktop.window_state(window) == (True, *size), 10, f"the window at {size}")
        wait_until(lambda: world.focused_window() == window, 5, "the window to take the focus")
        world.keyboard.press("alt+F4")
        wait_until(lambda: not desktop.window_state(window)[0], 5, "Alt+F4 to hide the window")
        time.sleep(1.0)
        check(world.program.alive(), f"Alt+F4 ended the program (status {world.program.process.poll()})")
        check(not desktop.window_state(window)[0], "the window came back by itself after Alt+F4")
        tray_menu.activate()
        wait_until(lambda: desktop.window_state(window) == (True, 550, 600), 10,
                   "Activate to show the onboarding again")
        world.screen.wait_for(lambda text: "Get Started" in text, 10, "the onboarding to show again")
        say(f"measured: Alt+F4 hid the window at {size}, Activate showed the onboarding again")
    check_quits_cleanly(world)


@case
def window_manager_close_ends_the_view(world):
    """Under a window manager, Alt+F4 on the settings does what their own Close does: the
    microphone test ends at once and the next hotkey shows the bar, not the settings; the same
    for the history."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.window_manager()
    world.start(paste_target=False)
    pid = world.program.pid
    window = world.program.window()
    tray_menu = TrayMenu(world.program)
    for chosen in ("Settings", "History"):
        tray_menu.choose(chosen)
        if chosen == "Settings":
            wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 10, "the settings")
            wait_until(lambda: record_streams(pid) == 1, 10, "the settings' microphone test")
        else:
            world.screen.wait_for(lambda text: "No history yet" in text, 10, "the history")
        wait_until(lambda: world.focused_window() == window, 5, "the window to take the focus")
        pressed = world.keyboard.press("alt+F4")
        wait_until(lambda: not desktop.window_state(window)[0], 5, "Alt+F4 to hide the window")
        if chosen == "Settings":
            wait_until(lambda: record_streams(pid) == 0, 1, "the microphone test to end", interval=0.01)
            say(f"measured: Alt+F4 to the released microphone {time.monotonic() - pressed:.2f} s")

        mark = world.screen.mark()
        world.press_hotkey()
        # The bar's own words: the settings also say "Recording will automatically stop".
        shown = world.screen.wait_for(lambda text: text.startswith("Recording..."), 15, "the bar to record",
                                      since=mark)
        wait_until(lambda: desktop.window_state(window) == (True, 400, 95), 5,
                   f"the bar's 400 x 95 after Alt+F4 on the {chosen}")
        check(not any("No history yet" in line for line in shown), f"the history came back: {shown!r}")
        world.keyboard.press("Escape")
        world.screen.wait_for(lambda text: "Recording" not in text, 10, "Escape to cancel the recording")
        wait_until(lambda: record_streams(pid) == 0, 5, "the microphone to be released")
    check_quits_cleanly(world)


def window_origin(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def takes_input(window):
    """The window offers the keyboard focus: input hint set and WM_TAKE_FOCUS listed."""
    hints = subprocess.run(["xprop", "-id", str(window), "WM_HINTS", "WM_PROTOCOLS"], capture_output=True,
                           text=True).stdout
    return "accepts input or input focus: True" in hints and "WM_TAKE_FOCUS" in hints


def click_record_button(window):
    x, y = window_origin(window)
    subprocess.run(["xdotool", "mousemove", str(x + 362), str(y + 48), "click", "1"], check=True)


@case
def bar_buttons_paste_where_the_user_was(world):
    """Under a window manager, the bar's record button takes the focus when clicked; a dictation
    it stops, or starts and stops, is still pasted into the window the user was in: the focus
    goes back to it before the paste."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.window_manager()
    world.serve().transcription_replies.extend([Reply(SPOKEN), Reply(SPOKEN)])
    world.start()
    window = world.program.window()
    clip = world.speech.clip("Focus goes where the user puts it.")

    # Started by the hotkey in the text window, stopped with the bar's button.
    world.start_recording()
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    click_record_button(window)
    clicked = time.monotonic()
    pasted = world.target.wait_for_text(TYPED, 30)
    say(f"measured: a stop from the bar pasted {pasted - clicked:.2f} s after the click")
    check(world.focused_window() == world.target.xid, "the focus did not go back to the text window")

    # Both presses on the bar.
    click_record_button(window)
    world.screen.wait_for(lambda text: "Recording" in text, 10, "the bar to record")
    wait_until(lambda: world.focused_window() == window, 5, "the bar to take the focus")
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    click_record_button(window)
    wait_until(lambda: world.target.text() == TYPED + TYPED, 30,
               "the second dictation in the text window")
    check("Paste Failed" not in world.screen.text(), f"the bar shows {world.screen.text()!r}")
    world.check_no_server_problems()


@case
def focus_under_window_manager(world):
    """Under a window manager: a press on the bar gives it the focus, so that the page's own
    Escape cancels a recording started from the bar; the settings keep taking the keyboard when
    a dictation starts over them, and the dictation is not pasted into them: it fails visibly
    and stays on the clipboard."""
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    world.window_manager()
    world.serve().transcription_replies.extend([Reply(SPOKEN), Reply(SPOKEN)])
    world.start()
    pid = world.program.pid
    window = world.program.window()
    clip = world.speech.clip("Focus goes where the user puts it.")
    world.dictate(clip, TYPED)  # the bar takes no focus from the target

    # The bar's record button, pressed: the recording runs and the bar has the focus.
    click_record_button(window)
    world.screen.wait_for(lambda text: "Recording" in text, 10, "the bar to record")
    wait_until(lambda: world.focused_window() == window, 5, "the bar to take the focus")
    world.keyboard.press("Escape")
    world.screen.wait_for(lambda text: "Recording" not in text, 10, "Escape to cancel the recording")
    wait_until(lambda: record_streams(pid) == 0, 5, "the microphone to be released")

    # The settings, then the hotkey over them.
    TrayMenu(world.program).choose("Settings")
    wait_until(lambda: desktop.window_state(window) == (True, 700, 550), 10, "the settings")
    wait_until(lambda: world.focused_window() == window, 5, "the settings to take the focus")
    world.press_hotkey()
    wait_until(lambda: record_streams(pid) == 1, 10, "the recording to start")
    check(takes_input(window), "the settings no longer take the keyboard focus")
    check(world.focused_window() == window, "the settings lost the focus")
    pasted_before = len(world.target.changes())
    world.speech.play(clip)
    mark = world.screen.mark()
    world.press_hotkey()
    shown = world.screen.wait_for(lambda text: "Paste Failed" in text, 30, '"Paste Failed"', since=mark)
    say(f"measured: over the settings, the page showed {shown[-1]!r}")
    # The toast is drawn above the settings: its orange icon shows (about 30 pixels of it).
    time.sleep(0.5)  # its entrance
    orange = desktop.window_colour_share(window, (255, 137, 4))
    check(orange > 0.00004, f"the toast is not drawn over the settings ({orange:.5f} of the window is orange)")
    check(desktop.clipboard_text() == TYPED, f"the clipboard holds {desktop.clipboard_text()!r}")
    check(len(world.target.changes()) == pasted_before, "the target received text")
    check("own window has the keyboard focus" in world.program.stderr(),
          "standard error does not say why the paste failed")
    check(len(world.server.of_kind("transcription")) == 2, "the bar's cancelled recording was uploaded")
