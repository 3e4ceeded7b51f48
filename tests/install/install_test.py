"""`make install` and `make uninstall` into a staging folder, as a packager or a user runs them.

Usage: install_test.py SOURCE_DIR BUILD_DIR. Installs the built program under a prefix with a
blank in it, inside a DESTDIR: the program, a menu entry that desktop-file-validate accepts and
that starts the installed program, and the icon in each hicolor size; then uninstalls, which
must leave no file behind. Skipped (77) in a build folder where the program is not built.
"""

import configparser
import os
import shlex
import struct
import subprocess
import sys
import tempfile

source, build = sys.argv[1], sys.argv[2]
if not os.path.exists(f"{build}/src/quillwave"):
    print("skipped: this build folder has no program to install")  # e.g. the ThreadSanitizer's
    sys.exit(77)
PREFIX = "/opt/quill wave"
ICON_SIZES = [32, 48, 64, 128, 256]
failures = []
# A make of its own, not a part of the make that may have started the tests.
ALONE = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def check(condition, message):
    if not condition:
        failures.append(message)


def make(target, destdir):
    result = subprocess.run(
        ["make", "-C", source, "--no-print-directory", target,
         f"BUILD={build}", f"DESTDIR={destdir}", f"PREFIX={PREFIX}"],
        capture_output=True, text=True, env=ALONE)
    if result.returncode != 0:
        print(f"FAIL: make {target}:", result.stdout, result.stderr, sep="\n")
        sys.exit(1)


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


with tempfile.TemporaryDirectory() as destdir:
    root = destdir + PREFIX
    make("install", destdir)

    program = f"{root}/bin/quillwave"
    check(os.access(program, os.X_OK), "no executable program installed")

    entry = f"{root}/share/applications/com.quillwave.app.desktop"
    validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(validated.returncode == 0 and not validated.stdout.strip(),
          f"desktop-file-validate: {validated.stdout}{validated.stderr}")
    values = configparser.RawConfigParser(interpolation=None)
    values.optionxform = str
    values.read(entry)
    desktop = values["Desktop Entry"]
    for key in ["Name", "Comment", "Exec", "Icon", "Categories"]:
        check(desktop.get(key), f"the menu entry has no {key}")
    # The desktop unquotes Exec as a shell would; it must name the installed program.
    check(shlex.split(desktop.get("Exec", "")) == [f"{PREFIX}/bin/quillwave"],
          f"Exec {desktop.get('Exec')!r} does not start {PREFIX}/bin/quillwave")
    check(desktop.get("Icon") == "com.quillwave.app", "the entry's icon is not com.quillwave.app")

    icons = f"{root}/share/icons/hicolor"
    for size in ICON_SIZES:
        icon = f"{icons}/{size}x{size}/apps/com.quillwave.app.png"
        check(os.path.isfile(icon) and png_size(icon) == (size, size),
              f"no {size}x{size} PNG icon at {icon}")
    check(os.path.isfile(f"{icons}/scalable/apps/com.quillwave.app.svg"), "no scalable icon")

    make("uninstall", destdir)
    left = [os.path.join(folder, name) for folder, _, names in os.walk(destdir) for name in names]
    check(not left, f"make uninstall left {left}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("install and uninstall ok")
