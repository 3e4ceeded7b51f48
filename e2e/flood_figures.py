#!/usr/bin/python3
"""Peak memory of the core and of its web process under a flood from a hostile server:

  flood_figures.py delta|polish PROGRAM

delta: a realtime server that sends transcription deltas as fast as the connection takes them
for 15 s from the session's start; polish: a chat server that streams 200 fragments of 1 MB.
Prints each process's peak resident size (VmHWM) and the time from the stop press to the paste.
Runs inside its own scripts/test-env desktop, on a loopback of its own:

  env -u QW_IN_SESSION e2e/isolated scripts/test-env python3 e2e/flood_figures.py delta build/src/quillwave
"""

import asyncio
import json
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import desktop, server  # noqa: E402
from harness.desktop import check, say  # noqa: E402
from harness.world import API_KEY, SPOKEN, TYPED, World  # noqa: E402

FLOOD_SECONDS = 15.0


def kib(pid, field):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def web_processes(root):
    found = []
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            text = status.read_text()
        except OSError:
            continue
        fields = dict(line.split(":\t", 1) for line in text.splitlines() if ":\t" in line)
        if fields.get("PPid", "").strip() == str(root) and "WebKitWeb" in fields.get("Name", ""):
            found.append(int(status.parent.name))
    return found


class Peaks:
    def __init__(self, pid):
        self.pid = pid
        self.core = 0
        self.web = 0

    def sample(self):
        self.core = max(self.core, kib(self.pid, "VmHWM"))
        for web in web_processes(self.pid):
            self.web = max(self.web, kib(web, "VmHWM"))

    def show(self, name):
        say(f"measured: {name}: core peak {self.core / 1024:.0f} MiB, web process peak {self.web / 1024:.0f} MiB")


class FloodingRealtime(server.FakeOpenAI):
    """Floods deltas from the session's start for FLOOD_SECONDS; answers the commit."""

    sent = 0

    async def _realtime(self, socket):
        first = await socket.recv()
        check(first == server.REALTIME_SESSION_UPDATE, f"first message {first!r}")
        committed = asyncio.Event()

        async def read():
            async for message in socket:
                if message == server.REALTIME_COMMIT:
                    committed.set()
                    return

        reader = asyncio.ensure_future(read())
        until = time.monotonic() + FLOOD_SECONDS
        delta = json.dumps({"type": "conversation.item.input_audio_transcription.delta",
                            "item_id": "item_1", "content_index": 0, "delta": " word" * 20})
        while time.monotonic() < until and not committed.is_set():
            await socket.send(delta)
            FloodingRealtime.sent += 1
        await committed.wait()
        await socket.send(json.dumps({"type": "conversation.item.input_audio_transcription.completed",
                                      "item_id": "item_1", "content_index": 0, "transcript": SPOKEN}))
        reader.cancel()


def sample_for(peaks, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        peaks.sample()
        time.sleep(0.1)


def delta(world):
    desktop.store_key("openai", API_KEY)
    desktop.write_settings(desktop.onboarded_settings("openai", sttMode="realtime"))
    world.server = FloodingRealtime(server.Expected(API_KEY)).start()
    world._started.append(world.server.stop)
    world.start(extra_env={"QUILLWAVE_TEST_REALTIME_URL":
                               f"{world.server.realtime_url}/v1/realtime?model=gpt-4o-transcribe"})
    peaks = Peaks(world.program.pid)
    peaks.sample()
    say(f"measured: at rest: core {peaks.core / 1024:.0f} MiB, web process {peaks.web / 1024:.0f} MiB")
    world.start_recording()
    sample_for(peaks, FLOOD_SECONDS)
    stopped = world.press_hotkey()
    pasted = world.target.wait_for_text(TYPED, 60)
    peaks.sample()
    say(f"measured: {FloodingRealtime.sent} deltas sent in {FLOOD_SECONDS:.0f} s; "
        f"stop press to paste {pasted - stopped:.2f} s")
    peaks.show("delta flood")


def polish(world):
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings(polishEnabled=True))
    world.serve().transcription_replies.append(server.Reply(SPOKEN))
    fragments = ["x" * 1_000_000] * 200
    world.server.chat_replies.append(server.Reply(fragments[0], fragments))
    world.start()
    peaks = Peaks(world.program.pid)
    peaks.sample()
    say(f"measured: at rest: core {peaks.core / 1024:.0f} MiB, web process {peaks.web / 1024:.0f} MiB")
    clip = world.speech.clip("This is a test of dictation, spoken into the microphone.")
    world.start_recording()
    time.sleep(0.3)
    world.speech.play(clip)
    time.sleep(0.4)
    stopped = world.press_hotkey()
    until = time.monotonic() + 60
    while time.monotonic() < until and TYPED not in world.target.text():
        peaks.sample()
        time.sleep(0.1)
    pasted = time.monotonic()
    check(TYPED in world.target.text(), "the raw text was not pasted")
    sample_for(peaks, 2)
    log = world.program.stderr()
    say(f"measured: stop press to paste of the raw text {pasted - stopped:.2f} s; "
        f"fallback logged: {'Polish failed, falling back to raw text' in log}")
    peaks.show("polish flood")


def main():
    figure, program = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix=f"flood-figures-{figure}-") as logs:
        world = World(program, Path(logs))
        try:
            {"delta": delta, "polish": polish}[figure](world)
        finally:
            world.close()


if __name__ == "__main__":
    main()
