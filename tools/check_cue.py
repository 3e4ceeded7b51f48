#!/usr/bin/env python3
"""Checks that an MP3 cue is plain MPEG-1 Layer III at 48 kHz, CBR 256 kbit/s, joint stereo,
padding bit clear, without ID3 tags or a Xing/Info header frame, and has the expected frames.

Usage: check_cue.py FILE FRAMES
"""
import sys

FRAME_BYTES = 144 * 256_000 // 48_000  # 768: the frame length needs no padding at this rate
SIDE_INFO_END = 4 + 32  # header plus the side information of a stereo MPEG-1 frame


def problems(data: bytes, expected_frames: int) -> list[str]:
    found = []
    if data.startswith(b"ID3"):
        found.append("starts with an ID3v2 tag")
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        found.append("ends with an ID3v1 tag")
    if len(data) % FRAME_BYTES:
        found.append(f"{len(data)} bytes is not a whole number of {FRAME_BYTES}-byte frames")
    frames = len(data) // FRAME_BYTES
    for index in range(frames):
        header = int.from_bytes(data[index * FRAME_BYTES : index * FRAME_BYTES + 4], "big")
        fields = {
            "sync": (header >> 21) & 0x7FF == 0x7FF,
            "MPEG-1": (header >> 19) & 0b11 == 0b11,
            "Layer III": (header >> 17) & 0b11 == 0b01,
            "256 kbit/s": (header >> 12) & 0xF == 0b1101,
            "48 kHz": (header >> 10) & 0b11 == 0b01,
            "padding clear": (header >> 9) & 1 == 0,
            "joint stereo": (header >> 6) & 0b11 == 0b01,
        }
        wrong = [name for name, ok in fields.items() if not ok]
        if wrong:
            found.append(f"frame {index}: not {', '.join(wrong)}")
            break
    first = data[SIDE_INFO_END : SIDE_INFO_END + 4]
    if first in (b"Xing", b"Info"):
        found.append("the first frame is a Xing/Info header frame")
    if frames != expected_frames:
        found.append(f"{frames} frames, expected {expected_frames}")
    return found


def main() -> int:
    path, expected = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as file:
        data = file.read()
    found = problems(data, expected)
    for problem in found:
        print(f"{path}: {problem}", file=sys.stderr)
    if not found:
        print(f"{path}: {expected} frames, {len(data)} bytes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
