"""Reading the uploaded WAV, and telling whether it holds the clip that was played."""

import io
import struct
import wave

import numpy as np


class WavError(ValueError):
    pass


def parse_wav(data: bytes):
    """Returns (rate, channels, bits, samples as float in [-1, 1]) of a PCM WAV."""
    if len(data) < 44 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError("not a RIFF/WAVE file")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size + 8 != len(data):
        raise WavError(f"RIFF size {riff_size} + 8 is not the file size {len(data)}")
    try:
        with wave.open(io.BytesIO(data)) as reader:
            rate, channels, width = reader.getframerate(), reader.getnchannels(), reader.getsampwidth()
            frames = reader.readframes(reader.getnframes())
    except (wave.Error, EOFError) as error:
        raise WavError(str(error)) from error
    if width != 2:
        raise WavError(f"{8 * width}-bit samples, not 16-bit")
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
    return rate, channels, 16, samples


def read_clip(path) -> tuple[int, np.ndarray]:
    """A mono 16-bit clip (espeak-ng writes these) as (rate, samples)."""
    with open(path, "rb") as file:
        rate, channels, _, samples = parse_wav(file.read())
    if channels != 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    return rate, samples


def pcm16_samples(data: bytes) -> np.ndarray:
    return np.frombuffer(data, dtype="<i2").astype(np.float64) / 32768.0


def resample(samples: np.ndarray, rate: int, target: int) -> np.ndarray:
    """Band-limited resampling through the spectrum: good enough to compare speech."""
    if rate == target or len(samples) == 0:
        return samples
    count = int(round(len(samples) * target / rate))
    spectrum = np.fft.rfft(samples)
    kept = min(len(spectrum), count // 2 + 1)
    return np.fft.irfft(spectrum[:kept], count) * (count / len(samples))


def _speech_band(samples: np.ndarray, rate: int) -> np.ndarray:
    # 200 Hz to 3.5 kHz: where speech lives, below the aliasing a plain decimation may leave.
    spectrum = np.fft.rfft(samples)
    frequencies = np.fft.rfftfreq(len(samples), 1.0 / rate)
    spectrum[(frequencies < 200) | (frequencies > 3500)] = 0
    return np.fft.irfft(spectrum, len(samples))


def locate_clip(recording: np.ndarray, clip: np.ndarray, rate: int):
    """Where the clip sits in the recording and how alike the two are there.

    Returns (offset in seconds, normalised correlation in [0, 1]); the correlation of a
    recording that holds the clip unchanged is close to 1, of silence or other sound near 0.
    """
    if len(recording) < len(clip) or not np.any(clip):
        return 0.0, 0.0
    a = _speech_band(recording, rate)
    b = _speech_band(clip, rate)
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    correlation = np.fft.irfft(np.fft.rfft(a, size) * np.conj(np.fft.rfft(b, size)), size)
    lags = correlation[: len(a) - len(b) + 1]
    best = int(np.argmax(np.abs(lags)))
    window = a[best : best + len(b)]
    energy = np.sqrt(np.dot(window, window) * np.dot(b, b))
    return best / rate, float(abs(lags[best]) / energy) if energy > 0 else 0.0
