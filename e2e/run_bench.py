#!/usr/bin/python3
"""The end-to-end figures, each against its floor measured in the same run:

  run_bench.py stop_to_paste|hotkey_to_capture PROGRAM UPLOAD_FLOOR FIRST_BUFFER_FLOOR PROBE

stop_to_paste: median over ten batch dictations of the time from the second hotkey press to the
text in the target window, divided by the 80 ms pause plus the median upload of the same WAVs to
the same server by a bare libcurl client, each right after the dictation that sent it. hotkey_to_capture: median over ten recordings of the time from
the first hotkey press to the first buffer reaching the program, divided by the median of a bare
PulseAudio record stream's connect-to-first-buffer time, taken in turns with the recordings.
Runs inside its own scripts/test-env desktop.
"""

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

ROUNDS = 10
# Each press comes to a bar at rest, as a user's does: its transitions after the last recording
# (half a second) are over.
SETTLE = 1.0


def spread(values):
    return f"median {1000 * statistics.median(values):.1f} ms, min {1000 * min(values):.1f}, max {1000 * max(values):.1f}"


class FloorSide:
    """A bare client that takes its turns between the program's: each line sent starts one
    measurement, whose seconds come back as one line. Both sides so meet the same server and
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


def stop_to_paste(world, upload_floor, logs):
    # One reply for each dictation, and one for each of the bare client's uploads.
    world.serve().transcription_replies.extend(server.Reply(SPOKEN) for _ in range(2 * ROUNDS))
    world.start()
    clip = world.speech.clip("One short dictation.")
    floor_side = FloorSide([upload_floor, f"http://localhost:{server.PORT}/v1/audio/transcriptions",
                            API_KEY, "whisper"])
    times, floors, uploads = [], [], []
    try:
        for _ in range(ROUNDS):
            world.target.clear()
            world.target.focus()
            world.start_recording()
            time.sleep(0.2)
            world.speech.play(clip)
            time.sleep(0.3)
            stopped = world.press_hotkey()
            pasted = world.target.wait_for_text(TYPED, 30, since=stopped)
            times.append(pasted - stopped)
            world.screen.wait_for(lambda text: "Processing" not in text, 10, "the bar to finish")
            # The bare client uploads the WAV the program just sent.
            upload = world.server.wait_for("transcription", 2 * len(uploads) + 1)[-1]
            uploads.append(upload)
            wav_file = logs / "upload.wav"
            wav_file.write_bytes(upload.details["wav_bytes"])
            floors.append(floor_side.turn(str(wav_file)))
            time.sleep(0.3)
    finally:
        floor_side.close()
    problems = world.server.problems()
    if problems:
        raise desktop.CaseFailure(f"the server saw faulty requests: {problems}")
    seconds = statistics.median(upload.details["seconds"] for upload in uploads)
    floor = 0.080 + statistics.median(floors)
    say(f"stop to paste: {spread(times)} over {ROUNDS} dictations of {seconds:.2f} s")
    say(f"floor: 80 ms + bare upload {spread(floors)} = {1000 * floor:.1f} ms")
    return "stop_to_paste_vs_floor", statistics.median(times) / floor


def hotkey_to_capture(world, first_buffer_floor, probe, logs):
    notes = logs / "first-buffers.txt"
    world.start(extra_env={"LD_PRELOAD": probe, "QW_CAPTURE_PROBE": str(notes)})

    def buffers():
        return [float(v) for v in notes.read_text().split()] if notes.exists() else []

    floor_side = FloorSide([first_buffer_floor])
    times, floors = [], []
    try:
        for _ in range(ROUNDS):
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
    say(f"hotkey to first buffer: {spread(times)} over {ROUNDS} recordings")
    say(f"floor: bare record stream connect to first buffer {spread(floors)}")
    return "hotkey_to_capture_vs_bare_stream", statistics.median(times) / statistics.median(floors)


def main():
    figure, program, upload_floor, first_buffer_floor, probe = sys.argv[1:6]
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(audioFeedbackEnabled=False))
    with tempfile.TemporaryDirectory() as folder:
        logs = Path(folder)
        world = World(program, logs)
        try:
            if figure == "stop_to_paste":
                name, ratio = stop_to_paste(world, upload_floor, logs)
            else:
                name, ratio = hotkey_to_capture(world, first_buffer_floor, probe, logs)
        except Exception as error:
            say(f"{figure} failed: {error}")
            log = logs / "quillwave.log"
            if log.exists():
                say(log.read_text(errors="replace")[-3000:])
            return 1
        finally:
            world.close()
    say(f"RATIO {name} {ratio:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
