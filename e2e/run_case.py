#!/usr/bin/python3
"""Runs one end-to-end case of the built program: run_case.py PROGRAM LOGS CASE.

Called inside a desktop of its own from `scripts/test-env`. The case's logs (the program's
standard error, the paste target's record, the clips played, the server's exchanges) stay in
LOGS/CASE when it fails and are removed when it passes.
"""

import os
import shutil
import sys
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness.cases import CASES  # noqa: E402
from harness.desktop import CaseFailure, say  # noqa: E402
from harness.world import World  # noqa: E402


def keep_logs(world, logs):
    if world.server:
        with open(logs / "server.log", "w") as out:
            for number, exchange in enumerate(world.server.exchanges):
                details = {k: v for k, v in exchange.details.items() if k != "wav_bytes"}
                out.write(f"{exchange.kind} at {exchange.started:.3f}: problems {exchange.problems}; {details}\n")
                if "wav_bytes" in exchange.details:  # the upload as the program sent it
                    (logs / f"upload-{number}.wav").write_bytes(exchange.details["wav_bytes"])
    root = os.environ.get("QW_TEST_ROOT")
    if root and Path(root, "pulseaudio.log").exists():
        shutil.copy(Path(root, "pulseaudio.log"), logs)
    if world.screen:
        try:
            (logs / "bar.txt").write_text(world.screen.text() + "\n")
        except Exception:
            pass


def main():
    program, logs_root, name = sys.argv[1:4]
    logs = Path(logs_root) / name
    shutil.rmtree(logs, ignore_errors=True)
    logs.mkdir(parents=True)
    world = World(program, logs)
    failure = None
    try:
        CASES[name](world)
    except CaseFailure as error:
        failure = f"FAIL {name}: {error}"
    except Exception:
        failure = f"ERROR {name}:\n{traceback.format_exc()}"
    finally:
        if failure:
            keep_logs(world, logs)
        world.close()
    if failure:
        say(failure)
        say(f"logs kept in {logs}")
        log = logs / "quillwave.log"
        if log.exists():
            say("--- the program's standard error (last lines):")
            say("\n".join(log.read_text(errors="replace").splitlines()[-30:]))
        return 1
    shutil.rmtree(logs, ignore_errors=True)
    say(f"{name} ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
