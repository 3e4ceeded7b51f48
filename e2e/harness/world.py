"""One case's world: the local server, the program, the paste target, the keyboard, the screen
reader and the speakers, set up in the order a user's session has them and torn down in
reverse."""

import time
from pathlib import Path

from . import desktop, server, wav
from .desktop import CaseFailure, check, say

API_KEY = "qw-local-7f3a9c21"
# The words spoken and the transcript the server answers with: the page turns the spoken
# punctuation into marks before it pastes.
SPOKEN = "Hello comma this is a test of dictation period"
TYPED = "Hello, this is a test of dictation."


class World:
    def __init__(self, program_path, logs: Path):
        self.program_path = program_path
        self.logs = logs
        self.server = None
        self.program = None
        self.target = None
        self.keyboard = None
        self.screen = None
        self.speech = desktop.Speech(logs)
        self._started = []

    def serve(self, expected=None, realtime_port=0):
        self.server = server.FakeOpenAI(expected or server.Expected(API_KEY), realtime_port).start()
        self._started.append(self.server.stop)
        return self.server

    def window_manager(self):
        """A window manager on the display, before anything else maps a window."""
        manager = desktop.WindowManager(self.logs)
        self._started.append(manager.stop)
        return manager

    def start(self, extra_env=None, paste_target=True, until_ready=True):
        """The paste target first (the user's application), then the program, until it is
        ready (unless told not to wait); the focus stays in the paste target."""
        self.keyboard = desktop.Keyboard()
        if paste_target:
            self.target = desktop.PasteTarget(self.logs, self.keyboard)
            self._started.append(self.target.stop)
            if not until_ready:
                self.target.focus()
        self.program = desktop.Program(self.program_path, self.logs, extra_env)
        self._started.append(self.program.stop)
        self.screen = desktop.Screen(self.program)
        if not until_ready:
            return self.program
        started = time.monotonic()
        self.program.wait_ready()
        say(f"measured: ready {time.monotonic() - started:.2f} s after start")
        if self.target:
            self.target.focus()
        return self.program

    def close(self):
        for stop in reversed(self._started):
            try:
                stop()
            except Exception as error:  # a failed tear-down must not hide the case's result
                say(f"tear-down: {error}")

    # -- one dictation, step by step ------------------------------------------------------

    def press_hotkey(self):
        return self.keyboard.press(desktop.HOTKEY)

    def start_recording(self):
        """The first press: the bar shows without taking the focus and records."""
        pressed = self.press_hotkey()
        self.screen.wait_for(lambda text: "Recording" in text, 15, "the bar to record")
        window = self.program.window()
        mapped, width, height = desktop.window_state(window)
        check(mapped and (width, height) == (400, 95), f"the bar is {width} x {height}, mapped {mapped}")
        if self.target:
            focused = self.focused_window()
            check(focused == self.target.xid, f"the focus moved to window {focused} with the bar")
        return pressed

    def focused_window(self):
        import subprocess
        out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        return int(out) if out.isdigit() else None

    def dictate(self, clip, expected_text=None, settle=0.4):
        """Press, speak, press; returns (second press time, paste time or None)."""
        self.start_recording()
        time.sleep(0.3)
        self.speech.play(clip)
        time.sleep(settle)
        stopped = self.press_hotkey()
        pasted = self.target.wait_for_text(expected_text, 30) if expected_text is not None else None
        return stopped, pasted

    def check_upload(self, exchange, clip, min_correlation=0.5):
        """The uploaded WAV is 16 kHz mono and holds the clip that was played."""
        problems = exchange.problems
        check(not problems, f"the upload was not as the program must send it: {problems}")
        rate, samples = wav.read_clip(clip)
        offset, correlation = wav.locate_clip(exchange.audio, wav.resample(samples, rate, 16000), 16000)
        say(f"measured: upload {exchange.details['seconds']:.2f} s of 16 kHz mono, clip at {offset:.2f} s, "
            f"correlation {correlation:.3f}")
        check(correlation >= min_correlation,
              f"the upload does not hold the played speech (correlation {correlation:.3f})")
        return offset, correlation

    def check_no_server_problems(self):
        problems = self.server.problems()
        check(not problems, f"the server saw requests that are not as the program must send them: {problems}")


__all__ = ["World", "CaseFailure", "API_KEY", "SPOKEN", "TYPED"]
