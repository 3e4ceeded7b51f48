#!/usr/bin/python3
"""The end-to-end figures, each against its floor measured in the same run:

  run_bench.py stop_to_paste|hotkey_to_capture PROGRAM UPLOAD_FLOOR PASTE_FLOOR FIRST_BUFFER_FLOOR PROBE

stop_to_paste: the time from the second hotkey press to the text in the target window, median
over ten batch dictations, for the program as it ships (no test mode, the cues on) and, beside
it, in the test set-up of the end-to-end cases (the page's console and text in the log, the cues
off). The floor is what any program that uploads the recording and pastes its transcript pays:
the 80 ms pause before the paste chord, plus the median upload of the same WAVs to the same
server by a bare libcurl client, plus the median paste of the same text by a bare GTK program
(the CLIPBOARD taken, Ctrl+V sent through XTest, the text read by the target), each taken right
after the dictation. The figure divides the program as it ships by the floor.

hotkey_to_capture: the time from the first hotkey press to the first buffer reaching the
program, over twenty recordings, against a bare PulseAudio record stream's connect-to-first-
buffer time, taken in turns with the recordings: the ratio of the medians, and the program's
extra milliseconds, the median of each recording's time less its turn's floor.
Runs inside its own scripts/test-env desktop.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import desktop, server  # noqa: E402
from harness.desktop import say, wait_until  # noqa: E402
from harness.world import API_KEY, SPOKEN, TYPED, World  # noqa: E402

PASTE_ROUNDS = 10
CAPTURE_ROUNDS = 20
# Each press comes to a bar at rest, as a user's does: its transitions after the last recording
# (half a second) are over.
SETTLE = 1.0
CLIPBOARD_SETTLE = 0.080  # the pause between the clipboard and the paste chord any paster needs


def spread(values):
    return f"median {1000 * statistics.median(values):.1f} ms, min {1000 * min(values):.1f}, max {1000 * max(values):.1f}"


class FloorSide:
    """A bare client that takes its turns between the program's: each line sent starts one
    measurement, whose figure comes back as one line. Both sides so meet the same server and
    the same load on the machine."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def turn(self, line=""):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise desktop.CaseFailure(f"the bare client failed (status {self.process.wait()})")
        return float(answer)

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


def recording(pid):
    """The program has a record stream open on the microphone."""
    listing = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return f'application.process.id = "{pid}"' in listing


def dictations(program, logs, shipped, upload_floor, paste_floor, floors):
    """The stop-to-paste times of one program start; the floor's parts taken in turns go to
    `floors`. As shipped the page writes nothing to the log, so the recording is seen on the
    sound server and the end of the dictation by its paste."""
    logs.mkdir()
    desktop.write_settings(desktop.onboarded_settings(**({} if shipped else {"audioFeedbackEnabled": False})))
    world = World(program, logs)
    # One reply for each dictation, and one for each of the bare client's uploads.
    world.serve().transcription_replies.extend(server.Reply(SPOKEN) for _ in range(2 * PASTE_ROUNDS))
    try:
        world.start(extra_env={"QUILLWAVE_TEST_PAGE_CONSOLE": None} if shipped else None)
        clip = world.speech.clip("One short dictation.")
        uploader = FloorSide([upload_floor, f"http://localhost:{server.PORT}/v1/audio/transcriptions",
                              API_KEY, "whisper"])
        paster = FloorSide([paste_floor])
        times, uploads = [], []
        try:
            for _ in range(PASTE_ROUNDS):
                world.target.clear()
                world.target.focus()
                if shipped:
                    world.press_hotkey()
                    wait_until(lambda: recording(world.program.pid), 15, "the program to record")
                else:
                    world.start_recording()
                time.sleep(0.2)
                world.speech.play(clip)
                time.sleep(0.3)
                stopped = world.press_hotkey()
                pasted = world.target.wait_for_text(TYPED, 30, since=stopped)
                times.append(pasted - stopped)
                if shipped:
                    time.sleep(SETTLE)
                else:
                    world.screen.wait_for(lambda text: "Processing" not in text, 10, "the bar to finish")
                # The bare client uploads the WAV the program just sent, and pastes its text.
                upload = world.server.wait_for("transcription", 2 * len(uploads) + 1)[-1]
                uploads.append(upload)
                wav_file = logs / "upload.wav"
                wav_file.write_bytes(upload.details["wav_bytes"])
                floors["upload"].append(uploader.turn(str(wav_file)))
                world.target.clear()
                world.target.focus()
                began = paster.turn(TYPED)
                floors["paste"].append(world.target.wait_for_text(TYPED, 10, since=began) - began)
                time.sleep(0.3)
        finally:
            uploader.close()
            paster.close()
        problems = world.server.problems()
        if problems:
            raise desktop.CaseFailure(f"the server saw faulty requests: {problems}")
        seconds = statistics.median(upload.details["seconds"] for upload in uploads)
        say(f"stop to paste {'as shipped' if shipped else 'in the test set-up'}: {spread(times)} over "
            f"{PASTE_ROUNDS} dictations of {seconds:.2f} s")
        return times
    finally:
        world.close()


def stop_to_paste(program, upload_floor, paste_floor, logs):
    floors = {"upload": [], "paste": []}
    shipped = dictations(program, logs / "shipped", True, upload_floor, paste_floor, floors)
    test_setup = dictations(program, logs / "test-setup", False, upload_floor, paste_floor, floors)
    upload, paste = statistics.median(floors["upload"]), statistics.median(floors["paste"])
    floor = CLIPBOARD_SETTLE + upload + paste
    say(f"floor: {1000 * CLIPBOARD_SETTLE:.0f} ms + bare upload {spread(floors['upload'])} + bare X paste "
        f"{spread(floors['paste'])} = {1000 * floor:.1f} ms")
    say(f"test set-up against the floor: {statistics.median(test_setup) / floor:.3f}")
    return "stop_to_paste_vs_floor", statistics.median(shipped) / floor


def hotkey_to_capture(program, first_buffer_floor, probe, logs):
    desktop.write_settings(desktop.onboarded_settings(audioFeedbackEnabled=False))
    notes = logs / "first-buffers.txt"
    world = World(program, logs)
    try:
        world.start(extra_env={"LD_PRELOAD": probe, "QW_CAPTURE_PROBE": str(notes)})

        def buffers():
            return [float(v) for v in notes.read_text().split()] if notes.exists() else []

        floor_side = FloorSide([first_buffer_floor])
        times, floors = [], []
        try:
            for _ in range(CAPTURE_ROUNDS):
                floors.append(floor_side.turn())
                time.sleep(SETTLE)
                before = len(buffers())
                pressed = world.press_hotkey()
                first = wait_until(lambda: buffers()[before:], 10, "the first recorded buffer")[0]
                times.append(first - pressed)
                world.screen.wait_for(lambda text: "Recording" in text, 10, "the bar to record")
                time.sleep(0.3)
                world.keyboard.press("Escape")
                world.screen.wait_for(lambda text: "Ready" in text, 10, "the bar to be ready again")
                time.sleep(SETTLE)
        finally:
            floor_side.close()
    finally:
        world.close()
    extra = statistics.median(t - f for t, f in zip(times, floors))
    say(f"hotkey to first buffer: {spread(times)} over {CAPTURE_ROUNDS} recordings")
    say(f"floor: bare record stream connect to first buffer {spread(floors)}")
    say(f"EXTRA_MS hotkey_to_capture {1000 * extra:.1f}")
    return "hotkey_to_capture_vs_bare_stream", statistics.median(times) / statistics.median(floors)


def main():
    figure, program, upload_floor, paste_floor, first_buffer_floor, probe = sys.argv[1:7]
    desktop.store_key("custom", API_KEY)
    say(f"on {os.cpu_count()} cores; load {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as folder:
        logs = Path(folder)
        try:
            if figure == "stop_to_paste":
                name, ratio = stop_to_paste(program, upload_floor, paste_floor, logs)
            else:
                name, ratio = hotkey_to_capture(program, first_buffer_floor, probe, logs)
        except Exception as error:
            say(f"{figure} failed: {error}")
            for log in logs.rglob("quillwave.log"):
                say(log.read_text(errors="replace")[-3000:])
            return 1
    say(f"RATIO {name} {ratio:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
