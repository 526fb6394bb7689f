# Turns rendered float signals into the shipped files: 16-bit WAV through the
# standard library, MP3 through lame with fixed options, plus level and seam checks.

import os
import subprocess
import tempfile
import wave

import numpy as np

from . import dsp

# Fixed encoder settings: same input, same bytes. No ReplayGain scan and no
# ID3 tag; lame's own info frame stays, as it carries the gapless trim.
LAME = ["lame", "--quiet", "--nohist", "--noreplaygain", "-q", "2", "--cbr"]


def to_pcm16(x):
    x = np.atleast_2d(x)
    return np.clip(np.round(x.T * 32767.0), -32768, 32767).astype("<i2")


def write_wav(path, x, sr):
    pcm = to_pcm16(x)
    with wave.open(path, "wb") as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(pcm.tobytes())


def write_mp3(path, x, sr, kbps):
    channels = np.atleast_2d(x).shape[0]
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "in.wav")
        write_wav(wav, x, sr)
        mode = "j" if channels == 2 else "m"
        subprocess.run(LAME + ["-b", str(kbps), "-m", mode, wav, path], check=True)


def _crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def _lame_tag(mp3):
    """Offset of the LAME extension in the first frame's Info header."""
    info = mp3.find(b"Info", 0, 200)
    if info < 0:
        raise ValueError("lame wrote no Info frame")
    flags = int.from_bytes(mp3[info + 4 : info + 8], "big")
    pos = info + 8 + sum(size for bit, size in ((1, 4), (2, 4), (4, 100), (8, 4)) if flags & bit)
    if mp3[pos : pos + 4] != b"LAME" or _crc16(mp3[: pos + 34]) != int.from_bytes(mp3[pos + 34 : pos + 36], "big"):
        raise ValueError("unexpected LAME tag")
    return pos


def write_loop_mp3(path, x, sr, kbps, overlap=1152):
    """Encodes a loop so that its seam survives MP3 coding.

    The encoder is given a frame of the loop's end before its start and a frame
    of its start after its end, so the frames at both edges are coded with the
    music that really surrounds them instead of silence. Those extra samples are
    then added to the encoder delay and padding in lame's gapless tag, so a
    gapless decoder (mpg123, which SDL_mixer uses) still returns exactly the loop.
    """
    wrapped = np.concatenate([x[:, -overlap:], x, x[:, :overlap]], axis=1)
    write_mp3(path, wrapped, sr, kbps)
    with open(path, "rb") as f:
        mp3 = bytearray(f.read())
    pos = _lame_tag(mp3)
    packed = int.from_bytes(mp3[pos + 21 : pos + 24], "big")
    delay, padding = (packed >> 12) + overlap, (packed & 0xFFF) + overlap
    if max(delay, padding) > 0xFFF:
        raise ValueError("overlap too long for the gapless tag")
    mp3[pos + 21 : pos + 24] = ((delay << 12) | padding).to_bytes(3, "big")
    mp3[pos + 34 : pos + 36] = _crc16(mp3[: pos + 34]).to_bytes(2, "big")
    with open(path, "wb") as f:
        f.write(mp3)


def read_pcm(path):
    """Decodes any file sox reads into float samples (channels, n) and the rate."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "out.wav")
        subprocess.run(["sox", "-V1", path, "-b", "16", "-e", "signed-integer", wav], check=True)
        with wave.open(wav, "rb") as w:
            ch, sr = w.getnchannels(), w.getframerate()
            data = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(float) / 32768.0
    return data.reshape(-1, ch).T, sr


def downsample2(x, sr):
    """Halves the rate, with a steep lowpass first so nothing folds back."""
    y = dsp.fft_filter(x, sr, lambda f: dsp.lowpass(f, sr * 0.222, 8))
    return y[..., ::2]


def trim_tail(x, sr, floor_db=-60.0, keep=0.02):
    """Cuts the silent end of a one-shot and fades its last few milliseconds."""
    level = np.max(np.abs(np.atleast_2d(x)), axis=0)
    loud = np.nonzero(level > np.max(level) * dsp.db(floor_db))[0]
    end = min(level.shape[0], loud[-1] + int(keep * sr)) if len(loud) else level.shape[0]
    return dsp.fade_edges(x[..., :end], sr, 0.0005, keep)


def finish_effect(x, sr, peak_dbfs=-1.0, loudest_dbfs=-13.0):
    """Peaks at peak_dbfs, except that dense sounds (a buzzer, a sustained voice)
    stop at a loudness of loudest_dbfs, so they sit level with the sparse chimes."""
    x = x - np.mean(x, axis=-1, keepdims=True)
    x = dsp.normalise(trim_tail(dsp.fft_filter(x, sr, lambda f: dsp.highpass(f, 25.0, 2)), sr), peak_dbfs)
    return x * min(1.0, dsp.db(loudest_dbfs - dsp.loudness_db(x, sr)))


def seam(x, bar):
    """How the jump from the last sample to the first compares with the jumps
    across every other bar line, in the same 16-bit steps as the file."""
    x = np.atleast_2d(x) * 32768.0
    n = x.shape[1]
    at_seam = float(np.max(np.abs(x[:, 0] - x[:, -1])))
    lines = [float(np.max(np.abs(x[:, b] - x[:, b - 1]))) for b in range(bar, n - bar // 2, bar)]
    steps = np.abs(np.diff(x, axis=1))
    return at_seam, max(lines, default=0.0), float(np.percentile(steps, 99.9))
