# Signal building blocks: envelopes, band-limited wavetable oscillators, FFT and
# STFT filters, a synthetic-room reverb, stereo panning and level shaping.

import numpy as np

TABLE = 2048
LEVELS = 31  # brightness steps: lowpass corner at 2^(j/3) harmonics, j = 0..30
_banks = {}


def n_samples(seconds, sr):
    return max(1, int(round(seconds * sr)))


def adsr(n, sr, attack, decay, sustain, release, gate):
    """Envelope of n samples: linear attack, exponential decay and release.

    The gate is the held time in seconds; the release starts from whatever
    level the envelope reached, so short notes never jump.
    """
    t = np.arange(n) / sr
    attack = max(attack, 1e-4)
    held = np.where(
        t < attack,
        t / attack,
        sustain + (1.0 - sustain) * np.exp(-(t - attack) / max(decay, 1e-4)),
    )
    g = min(gate, t[-1]) if n else 0.0
    at_gate = (
        g / attack if g < attack else sustain + (1.0 - sustain) * np.exp(-(g - attack) / max(decay, 1e-4))
    )
    tail = at_gate * np.exp(-(t - g) / max(release / 5.0, 1e-4))
    env = np.where(t < g, held, tail)
    # End exactly on zero so a note can be cut at its last sample.
    fade = min(n, max(2, int(0.004 * sr)))
    env[-fade:] *= np.linspace(1.0, 0.0, fade)
    return env


def exp_decay(n, sr, seconds):
    return np.exp(-np.arange(n) / (sr * seconds))


def _harmonics(shape, count, width):
    k = np.arange(1, count + 1, dtype=float)
    if shape == "saw":
        return 1.0 / k
    if shape == "square":
        return np.where(k % 2 == 1, 1.0 / k, 0.0)
    if shape == "triangle":
        sign = np.where(((k - 1) // 2) % 2 == 0, 1.0, -1.0)
        return np.where(k % 2 == 1, sign / k**2, 0.0)
    if shape == "pulse":
        return np.sin(np.pi * k * width) / k
    if shape == "sine":
        return (k == 1).astype(float)
    raise ValueError(shape)


def _bank(shape, f0, sr, resonance, width):
    # The tables depend on the pitch only through how many harmonics fit below Nyquist.
    count = max(1, min(TABLE // 2 - 1, int(sr * 0.45 / f0)))
    key = (shape, count, round(resonance, 3), round(width, 3))
    if key not in _banks:
        amps = _harmonics(shape, count, width)
        k = np.arange(1, count + 1, dtype=float)
        tables = np.zeros((LEVELS, TABLE))
        for j in range(LEVELS):
            ratio = k / 2.0 ** (j / 3.0)
            resp = 1.0 / np.sqrt(1.0 + ratio**4)
            if resonance:
                resp = resp * (1.0 + resonance * np.exp(-np.log2(ratio) ** 2 / 0.08))
            spec = np.zeros(TABLE // 2 + 1, dtype=complex)
            spec[1 : count + 1] = -1j * amps * resp * TABLE / 2
            tables[j] = np.fft.irfft(spec, TABLE)
        _banks[key] = tables
    return _banks[key]


def osc(shape, freq, bright, sr, phase=0.0, resonance=0.0, width=0.5):
    """Band-limited oscillator through a lowpass whose corner follows `bright` (Hz).

    `freq` and `bright` are per-sample arrays (or scalars broadcast to `freq`).
    The filter is baked into wavetables, one per corner step, and the oscillator
    crossfades between neighbouring steps: subtractive sound without a per-sample loop.
    """
    freq = np.asarray(freq, dtype=float)
    bright = np.broadcast_to(np.asarray(bright, dtype=float), freq.shape)
    f0 = float(np.max(freq))
    tables = _bank(shape, f0, sr, resonance, width)
    ph = (phase + np.cumsum(freq) / sr) % 1.0
    pos = ph * TABLE
    i0 = pos.astype(np.int64) % TABLE
    fr = pos - np.floor(pos)
    i1 = (i0 + 1) % TABLE
    lev = np.clip(3.0 * np.log2(np.maximum(bright / f0, 1.0)), 0, LEVELS - 1)
    l0 = lev.astype(np.int64)
    lf = lev - l0
    l1 = np.minimum(l0 + 1, LEVELS - 1)
    a = tables[l0, i0] * (1 - fr) + tables[l0, i1] * fr
    b = tables[l1, i0] * (1 - fr) + tables[l1, i1] * fr
    return a * (1 - lf) + b * lf


def sine(freq, sr, phase=0.0):
    freq = np.asarray(freq, dtype=float)
    return np.sin(2 * np.pi * (phase + np.cumsum(freq) / sr))


def fft_filter(x, sr, gain, circular=False):
    """Applies a zero-phase gain curve gain(freqs_hz) to the last axis of x."""
    n = x.shape[-1]
    size = n if circular else n + int(0.05 * sr)
    f = np.fft.rfftfreq(size, 1.0 / sr)
    y = np.fft.irfft(np.fft.rfft(x, size) * gain(f), size)
    return y[..., :n]


def lowpass(f, corner, order=2):
    return 1.0 / np.sqrt(1.0 + (f / corner) ** (2 * order))


def highpass(f, corner, order=2):
    r = np.maximum(f, 1e-9) / corner
    return r**order / np.sqrt(1.0 + r ** (2 * order))


def bandpass(f, center, q):
    r = np.maximum(f, 1e-9) / center
    return 1.0 / np.sqrt(1.0 + q * q * (r - 1.0 / r) ** 2)


def stft_filter(x, sr, gain, size=1024, hop=256):
    """Time-varying filter: gain(times (F,1), freqs (1,B)) -> (F,B) per frame."""
    n = len(x)
    pad = np.concatenate([np.zeros(size), x, np.zeros(size + hop)])
    frames = 1 + (len(pad) - size) // hop
    win = np.hanning(size + 1)[:-1]
    idx = np.arange(size)[None, :] + hop * np.arange(frames)[:, None]
    spec = np.fft.rfft(pad[idx] * win, axis=1)
    times = ((np.arange(frames) * hop + size / 2 - size) / sr)[:, None]
    freqs = np.fft.rfftfreq(size, 1.0 / sr)[None, :]
    out_frames = np.fft.irfft(spec * gain(times, freqs), size, axis=1) * win
    out = np.zeros(len(pad))
    norm = np.zeros(len(pad))
    np.add.at(out, idx.ravel(), out_frames.ravel())
    np.add.at(norm, idx.ravel(), np.tile(win**2, frames))
    out = out / np.maximum(norm, 1e-3)
    return out[size : size + n]


def reverb_ir(sr, seconds, rt60, seed, predelay=0.012, damping=0.5, width=1.0):
    """Stereo impulse response of a synthetic room: early taps, then a dense tail
    whose highs die sooner (damping) than its lows."""
    rng = np.random.default_rng(seed)
    n = n_samples(seconds, sr)
    t = np.arange(n) / sr
    ir = np.zeros((2, n))
    for ch in range(2):
        noise = rng.standard_normal(n)
        low = fft_filter(noise, sr, lambda f: lowpass(f, 2500.0, 1))
        high = noise - low
        k = 6.91 / rt60
        tail = low * np.exp(-k * t) + high * np.exp(-k * t / max(damping, 1e-3))
        onset = np.clip((t - predelay) / 0.02, 0.0, 1.0)
        ir[ch] = tail * onset
        for _ in range(8):
            d = predelay + rng.uniform(0.004, 0.05)
            ir[ch, int(d * sr)] += rng.uniform(0.3, 0.7) * rng.choice([-1.0, 1.0]) * 4
    mid = ir.mean(axis=0)
    ir = mid + width * (ir - mid)
    return ir / np.sqrt(np.sum(ir**2) / 2)


def convolve(x, ir, circular):
    """Convolves mono or stereo x with a stereo impulse response."""
    x = np.atleast_2d(x)
    if x.shape[0] == 1:
        x = np.repeat(x, 2, axis=0)
    n = x.shape[1]
    size = n if circular else n + ir.shape[1]
    if circular and ir.shape[1] > n:
        raise ValueError("impulse longer than the loop")
    out = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)
    return out if circular else out[:, : n + ir.shape[1]]


def pan(mono, position):
    """Constant-power pan, position -1 (left) .. 1 (right)."""
    angle = (position + 1.0) * np.pi / 4.0
    return np.stack([mono * np.cos(angle), mono * np.sin(angle)])


def drive(x, amount):
    return np.tanh(amount * x) / np.tanh(amount) if amount > 0 else x


def soft_limit(x, ceiling):
    """Leaves the signal alone below 70 % of the ceiling and rounds peaks above it."""
    knee = 0.7 * ceiling
    over = np.abs(x) > knee
    y = x.copy()
    span = ceiling - knee
    y[over] = np.sign(x[over]) * (knee + span * np.tanh((np.abs(x[over]) - knee) / span))
    return y


def db(value):
    return 10.0 ** (value / 20.0)


def peak_db(x):
    return 20 * np.log10(max(np.max(np.abs(x)), 1e-12))


def active_rms(x, sr, block=0.05, floor_db=-40.0):
    """RMS over the stretches where a part plays, so a part that rests half the
    loop is not pushed up to make up for its silence."""
    size = min(int(block * sr), x.shape[-1])
    n = x.shape[-1] // size
    blocks = np.mean(x[..., : n * size].reshape(-1, n, size) ** 2, axis=(0, 2))
    loud = blocks[blocks > blocks.max() * db(floor_db) ** 2]
    return max(float(np.sqrt(np.mean(loud))), 1e-9)


def loudness_db(x, sr):
    """Roughly what a loudness meter shows: the level after the K-weighting curve
    (bass counted less, presence a little more), over the parts that sound."""
    def k_weight(f):
        r = (f / 1500.0) ** 2
        return highpass(f, 60.0, 1) * np.sqrt((1.0 + 2.5 * r) / (1.0 + r))

    return 20 * np.log10(active_rms(fft_filter(x, sr, k_weight), sr, block=0.4, floor_db=-20.0))


def normalise(x, peak_dbfs):
    return x * (db(peak_dbfs) / max(np.max(np.abs(x)), 1e-12))


def fade_edges(x, sr, fade_in=0.002, fade_out=0.01):
    """Short fades so a one-shot effect starts and ends on silence."""
    y = np.array(x, dtype=float)
    a = min(y.shape[-1], max(1, int(fade_in * sr)))
    b = min(y.shape[-1], max(1, int(fade_out * sr)))
    y[..., :a] *= np.linspace(0.0, 1.0, a)
    y[..., -b:] *= np.linspace(1.0, 0.0, b)
    return y
