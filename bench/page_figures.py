#!/usr/bin/python3
"""The page's figures on a desktop of their own, for a user who finished the onboarding and
stored a key (so the window starts hidden and the settings load from the file and the keyring):

  page_figures.py start_to_ready|idle_pss|recording_cpu_share PROGRAM BARE_WEBVIEW

start_to_ready: from process start to the page's ready line, against the bare web view's load,
alternating sides, median of several. The page logs the keys it found once it has read every
setting and key; its listeners were registered at mount, before the first of those reads, and
the core answers calls in order, so all of them are in by then. The line reaches the program's
output in test mode (QUILLWAVE_TEST_PAGE_CONSOLE), which the other figures leave off.

idle_pss: the PSS of the program and its WebKit processes 30 s after start with the window
hidden, as if they ran alone on the machine, against the bare web view, alternating sides,
median of several; also the plain PSS, and the CPU time and the wake-ups of each side over the
last seconds of that idle time.

recording_cpu_share: the CPU time of the program and its WebKit processes over 10 s of recording
with the bar shown and speech playing into the microphone, divided by the wall time: the cores it
takes, median of three recordings, the first after start among them, for the program as it ships
(not in test mode); the machine's core count beside it (a software GL renderer runs a thread per
core). Beside it, between the recordings, the same share of the bare web view showing a meter
changed 100 times a second.

Each prints a closing "RATIO <name> <value>" line. JSC_useJIT and JSC_useDFGJIT in the
environment reach the program (the shell keeps a user's own choice).
"""

import os
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import desktop  # noqa: E402
from harness.desktop import check, say, tree_cpu_seconds, wait_until  # noqa: E402
from harness.world import API_KEY, World  # noqa: E402

READY_ROUNDS = 7
IDLE_ROUNDS = 3
RECORDING_ROUNDS = 3
# Long enough for a start on a loaded machine to be over: the wake-ups of its tail are no idle's.
IDLE = 30.0
QUIET_WINDOW = 5.0  # the last seconds of the idle time, where nothing should run
RECORDING = 10.0
PAGE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1
PROGRAM_READY = b"Provider keys found:"
BARE_READY = b"ready"


def spread(values, unit="", scale=1.0, digits=3):
    def show(value):
        return f"{scale * value:.{digits}f}{unit}"

    return f"median {show(statistics.median(values))}, min {show(min(values))}, max {show(max(values))}"


def tree(root):
    """The process and all its descendants."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parents[int(entry.name)] = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found = [root]
    for pid in found:
        found.extend(child for child, parent in parents.items() if parent == pid)
    return found


def rollup_kib(pid):
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
            key, value = line.split()[:2]
            fields[key] = int(value)
    except (OSError, ValueError):
        pass
    return fields


def file_pages(pid):
    """The page frames of the files the process has mapped that are in memory."""
    frames = set()
    try:
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for line in maps:
                fields = line.split(maxsplit=5)
                path = fields[5].strip() if len(fields) > 5 else ""
                # Shared memory (memfd, /dev/shm) is counted with the process's own memory.
                if not path.startswith("/") or path.startswith(("/memfd:", "/dev/")) or path.endswith("(deleted)"):
                    continue
                begin, end = (int(bound, 16) // PAGE for bound in fields[0].split("-"))
                pagemap.seek(begin * 8)
                data = pagemap.read((end - begin) * 8)
                frames.update(entry & PFN_MASK for entry in struct.unpack(f"{len(data) // 8}Q", data)
                              if entry >> 63)
    except OSError:
        pass
    return frames


def alone_pss_kib(pids):
    """The PSS the processes would have if no process outside them shared their files' pages
    (other programs' web views on a shared machine make the plain PSS swing by tens of MiB): their
    own memory, plus each page of a mapped file once."""
    own = sum(rollup_kib(pid).get("Pss_Anon:", 0) + rollup_kib(pid).get("Pss_Shmem:", 0) for pid in pids)
    frames = set()
    for pid in pids:
        frames |= file_pages(pid)
    return own + len(frames) * PAGE // 1024


def process_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def context_switches(pids):
    """Each thread's switches so far, by thread: each one is the thread waking up."""
    switches = {}
    for pid in pids:
        try:
            for task in Path(f"/proc/{pid}/task").iterdir():
                switches[task.name] = sum(int(line.split()[1]) for line in (task / "status").read_text().splitlines()
                                          if "ctxt_switches:" in line)
        except OSError:
            pass
    return switches


def switches_since(before, pids):
    """The switches since `before` of the threads that still run: a thread that ended in between
    takes its own with it, where a plain total would go down by all it had ever made."""
    return sum(count - before.get(thread, 0) for thread, count in context_switches(pids).items())


class Side:
    """One started process of a side, its output kept in a log; with a ready mark, the output is
    read through a pipe for it (WebKit writes the page's console lines to standard error)."""

    def __init__(self, command, env, log, ready_mark=None):
        self.ready_mark = ready_mark
        self.log = log
        self._file = open(log, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE if ready_mark else self._file,
                                        stderr=subprocess.STDOUT, env=env)
        self.pid = self.process.pid

    def wait_ready(self, timeout=60):
        """Seconds from the start to the ready line."""
        deadline = self.started + timeout
        fd, seen = self.process.stdout.fileno(), b""
        while self.ready_mark not in seen[-(1 << 16):]:
            readable, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(fd, 1 << 16) if readable else b""
            self._file.write(chunk)
            self._file.flush()
            if not chunk:
                what = "wrote no ready line in time" if not readable else "ended before it was ready"
                raise desktop.CaseFailure(f"{self.process.args[0]} {what}; its output: {self.output()}")
            seen = seen[-len(self.ready_mark):] + chunk
        return time.monotonic() - self.started

    def output(self):
        return self.log.read_text(errors="replace")[-2000:]

    def stop(self):
        """Ends the process and waits until its web processes have gone too."""
        pids = tree(self.pid)
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        self._file.close()
        wait_until(lambda: not any(Path(f"/proc/{pid}").exists() for pid in pids), 10,
                   "the web processes to end")


def starters(program, bare, logs):
    """Each side's start, with or without its ready line read."""
    quiet = {k: v for k, v in os.environ.items() if k != "QUILLWAVE_TEST_PAGE_CONSOLE"}
    console = dict(quiet, QUILLWAVE_TEST_PAGE_CONSOLE="1")
    count = iter(range(1 << 30))

    def log(name):
        return logs / f"{name}-{next(count)}.log"

    return {
        "program": lambda ready=False: Side([program], console if ready else quiet, log("program"),
                                            PROGRAM_READY if ready else None),
        "bare": lambda ready=False: Side([bare], quiet, log("bare"), BARE_READY if ready else None),
    }


def alternating(rounds):
    """program, bare, then bare, program, and so on: neither side always goes first."""
    for index in range(rounds):
        yield from (("program", "bare") if index % 2 == 0 else ("bare", "program"))


def warm_up(start):
    """A first start of each side fills the caches and the web data folder: not counted."""
    for name in ("program", "bare"):
        side = start[name](ready=True)
        side.wait_ready()
        side.stop()


def once_more_on_failure(measure):
    """A start that stalls on a loaded machine is noted and measured again, once."""
    try:
        return measure()
    except desktop.CaseFailure as failure:
        say(f"a start failed, measured once more: {failure}")
        return measure()


def start_to_ready(program, bare, logs):
    start = starters(program, bare, logs)
    warm_up(start)
    times = {"program": [], "bare": []}

    def measure(name):
        side = start[name](ready=True)
        try:
            return side.wait_ready()
        finally:
            side.stop()

    for name in alternating(READY_ROUNDS):
        times[name].append(once_more_on_failure(lambda: measure(name)))
    say(f"program start to ready: {spread(times['program'], ' ms', 1000, 0)} over {READY_ROUNDS} starts")
    say(f"bare web view start to loaded: {spread(times['bare'], ' ms', 1000, 0)} over {READY_ROUNDS} starts")
    ratios = [p / b for p, b in zip(times["program"], times["bare"])]
    say(f"per-round ratios: {spread(ratios)}")
    return "start_to_ready_vs_bare_webview", statistics.median(times["program"]) / statistics.median(times["bare"])


def idle_pss(program, bare, logs):
    start = starters(program, bare, logs)
    warm_up(start)
    figures = {"program": [], "bare": []}

    def measure(name):
        """(PSS alone, plain PSS, CPU seconds and wake-ups per second over the quiet window)."""
        side = start[name]()
        try:
            time.sleep(max(0.0, side.started + IDLE - QUIET_WINDOW - time.monotonic()))
            pids = tree(side.pid)
            cpu_before, switches_before = tree_cpu_seconds(side.pid), context_switches(pids)
            time.sleep(max(0.0, side.started + IDLE - time.monotonic()))
            cpu = tree_cpu_seconds(side.pid) - cpu_before
            wakeups = switches_since(switches_before, pids) / QUIET_WINDOW
            pids = tree(side.pid)
            names = [process_name(pid) for pid in pids]
            check(any(n.startswith("WebKitWebProces") for n in names),
                  f"the {name} has no web process {IDLE:.0f} s after its start; its output: {side.output()}")
            if name == "program":
                window = desktop.program_window(side.pid)
                check(window, f"the program has no window; its output: {side.output()}")
                check(not desktop.window_state(window)[0], "the program's window is shown, not hidden")
            plain = {pid: rollup_kib(pid).get("Pss:", 0) for pid in pids}
            parts = ", ".join(f"{process_name(pid)} {kib / 1024:.1f}" for pid, kib in plain.items())
            figure = (alone_pss_kib(pids) / 1024, sum(plain.values()) / 1024, cpu, wakeups)
            say(f"{name}: PSS {figure[0]:.1f} MiB alone, {figure[1]:.1f} MiB on this machine ({parts}); over the "
                f"last {QUIET_WINDOW:.0f} s CPU {1000 * cpu:.0f} ms, {wakeups:.1f} wake-ups/s")
            return figure
        finally:
            side.stop()

    for name in alternating(IDLE_ROUNDS):
        figures[name].append(once_more_on_failure(lambda: measure(name)))
    pss = {}
    for name, rounds in figures.items():
        alone, plain, cpu, wakeups = zip(*rounds)
        pss[name] = statistics.median(alone)
        say(f"{name}: PSS alone {spread(alone, ' MiB', digits=1)}; on this machine {spread(plain, ' MiB', digits=1)}; "
            f"idle CPU {spread(cpu, ' ms', 1000, 0)}; wake-ups/s {spread(wakeups, digits=1)}")
    return "idle_pss_vs_bare_webview", pss["program"] / pss["bare"]


def recording_cpu_share(program, bare, logs):
    world = World(program, logs)
    try:
        # As the program ships: not in test mode.
        world.start(extra_env={"QUILLWAVE_TEST_PAGE_CONSOLE": None}, paste_target=False)
        window = world.program.window()
        # Long enough to speak through every measured recording.
        clip = world.speech.clip(" ".join(["The quick brown fox jumps over the lazy dog."] * 12))
        shares, floors = [], []
        for index in range(RECORDING_ROUNDS):
            world.press_hotkey()
            wait_until(lambda: recording(world.program.pid), 15, "the program to record")
            wait_until(lambda: desktop.window_state(window)[0], 5, "the bar to show")
            speaking = world.speech.play_in_background(clip)
            time.sleep(1.0)  # the start cue and the bar's entry animation are behind us
            shares.append(cpu_share(world.program.pid))
            check(recording(world.program.pid) and desktop.window_state(window)[0],
                  "the recording or the bar ended while it was measured")
            speaking.terminate()
            speaking.wait()
            world.keyboard.press("Escape")
            wait_until(lambda: not recording(world.program.pid), 10, "the recording to be cancelled")
            # The floor while the program idles hidden: a bare web view's meter at the same rate.
            floors.append(once_more_on_failure(lambda: meter_share(bare, logs)))
            say(f"{'first' if index == 0 else 'later'} recording: share {shares[-1]:.3f}; "
                f"bare web view meter: share {floors[-1]:.3f}")
        # The bar stays shown after a cancel: nothing on it may move once it is ready again.
        check(desktop.window_state(window)[0], "the bar was hidden after the cancel")
        say(f"bar shown and ready, no recording: share {cpu_share(world.program.pid):.3f}")
        say(f"recording CPU share: {spread(shares)} over {RECORDING_ROUNDS} recordings, the first one "
            f"after start among them, on {os.cpu_count()} cores")
        say(f"floor, a bare web view's meter changed 100 times a second: {spread(floors)}")
        return "recording_cpu_share", statistics.median(shares)
    finally:
        world.close()


def meter_share(bare, logs):
    floor = Side([bare, "--meter"], os.environ, logs / "meter.log", BARE_READY)
    try:
        floor.wait_ready()
        time.sleep(1.0)
        return cpu_share(floor.pid)
    finally:
        floor.stop()


def cpu_share(pid):
    """CPU time of the process and its descendants over the measured time, per wall second."""
    cpu_before, wall_before = tree_cpu_seconds(pid), time.monotonic()
    time.sleep(RECORDING)
    return (tree_cpu_seconds(pid) - cpu_before) / (time.monotonic() - wall_before)


def recording(pid):
    """The program has a record stream open on the microphone."""
    listing = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return f'application.process.id = "{pid}"' in listing


def main():
    figure, program, bare = sys.argv[1:4]
    desktop.store_key("custom", API_KEY)
    desktop.write_settings(desktop.onboarded_settings())
    jit = " ".join(f"{name}={os.environ[name]}" for name in ("JSC_useJIT", "JSC_useDFGJIT") if name in os.environ)
    say(f"JIT: {jit or 'as the shell sets it (the baseline JIT alone)'}; on {os.cpu_count()} cores; "
        f"load {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as folder:
        try:
            if figure == "start_to_ready":
                name, ratio = start_to_ready(program, bare, Path(folder))
            elif figure == "idle_pss":
                name, ratio = idle_pss(program, bare, Path(folder))
            else:
                name, ratio = recording_cpu_share(program, bare, Path(folder))
        except Exception as error:
            say(f"{figure} failed: {error}")
            log = Path(folder) / "quillwave.log"
            if log.exists():
                say(log.read_text(errors="replace")[-3000:])
            return 1
    say(f"RATIO {name} {ratio:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
