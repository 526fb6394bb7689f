# Synthesised drum kit: kicks, snares, claps, hats, cymbals, toms, taiko, shaker,
# tambourine and rim. Each hit is rendered once per kit and reused.

import numpy as np

from . import dsp


def kick(sr, rng, start=160.0, end=48.0, sweep=0.045, decay=0.32, click=0.35, punch=1.5):
    n = dsp.n_samples(decay * 2.5, sr)
    t = np.arange(n) / sr
    freq = end + (start - end) * np.exp(-t / sweep)
    body = dsp.drive(np.sin(2 * np.pi * np.cumsum(freq) / sr) * dsp.exp_decay(n, sr, decay), punch)
    tick = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, 3500.0, 0.8))
    return body + click * tick * dsp.exp_decay(n, sr, 0.004) * np.clip(t / 0.0005, 0.0, 1.0)


def snare(sr, rng, tone=190.0, decay=0.16, snap=1.0, bright=6000.0):
    n = dsp.n_samples(decay * 3, sr)
    t = np.arange(n) / sr
    freq = tone * (1.0 + 0.5 * np.exp(-t / 0.01))
    body = np.sin(2 * np.pi * np.cumsum(freq) / sr) * dsp.exp_decay(n, sr, 0.05)
    body += 0.4 * np.sin(2 * np.pi * np.cumsum(freq * 1.6) / sr) * dsp.exp_decay(n, sr, 0.03)
    noise = dsp.fft_filter(
        rng.standard_normal(n), sr, lambda f: dsp.highpass(f, 1200.0) * dsp.lowpass(f, bright))
    return 0.8 * body + snap * 0.9 * noise * dsp.exp_decay(n, sr, decay)


def clap(sr, rng, decay=0.12):
    n = dsp.n_samples(0.03 + decay * 4, sr)
    t = np.arange(n) / sr
    noise = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, 1300.0, 1.4))
    env = np.zeros(n)
    for i, at in enumerate((0.0, 0.009, 0.018)):
        env += np.where(t >= at, np.exp(-(t - at) / 0.006), 0.0) * (0.8 if i < 2 else 1.0)
    env += np.where(t >= 0.018, np.exp(-(t - 0.018) / decay), 0.0)
    return 1.6 * noise * env


def _metal(sr, n, rng, base=1.0):
    # Six detuned square waves, the classic recipe for a metallic cymbal tone.
    t = np.arange(n) / sr
    freqs = np.array([205.3, 304.4, 369.6, 522.7, 540.0, 800.0]) * base
    sig = sum(np.sign(np.sin(2 * np.pi * f * t + rng.random() * 6.28)) for f in freqs)
    return sig / 6.0


def hat(sr, rng, decay=0.045, open_hat=False):
    decay = 0.32 if open_hat else decay
    n = dsp.n_samples(decay * 3.5, sr)
    raw = 0.6 * _metal(sr, n, rng) + 0.5 * rng.standard_normal(n)
    sig = dsp.fft_filter(raw, sr, lambda f: dsp.highpass(f, 7000.0, 3) * dsp.lowpass(f, 15000.0))
    return 1.4 * sig * dsp.exp_decay(n, sr, decay)


def cymbal(sr, rng, decay=1.4, ride=False):
    n = dsp.n_samples(decay * 3, sr)
    t = np.arange(n) / sr
    raw = 0.5 * _metal(sr, n, rng, 1.7 if ride else 1.3) + rng.standard_normal(n)
    corner = 5000.0 if ride else 3500.0
    sig = dsp.fft_filter(raw, sr, lambda f: dsp.highpass(f, corner, 2) * dsp.lowpass(f, 14000.0))
    env = dsp.exp_decay(n, sr, decay) * np.clip(t / 0.002, 0, 1)
    if ride:
        bell = sum(np.sin(2 * np.pi * f * t) for f in (2480.0, 3720.0, 5150.0)) / 3.0
        sig = 0.5 * sig + 0.35 * bell * dsp.exp_decay(n, sr, 0.5)
    return sig * env


def tom(sr, rng, pitch=110.0, decay=0.3):
    n = dsp.n_samples(decay * 2.5, sr)
    t = np.arange(n) / sr
    freq = pitch * (1.0 + 0.6 * np.exp(-t / 0.03))
    body = np.sin(2 * np.pi * np.cumsum(freq) / sr) * dsp.exp_decay(n, sr, decay)
    hit = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, pitch * 8, 1.0))
    return dsp.drive(body, 1.2) + 0.3 * hit * dsp.exp_decay(n, sr, 0.01)


def taiko(sr, rng, pitch=70.0, decay=0.5):
    n = dsp.n_samples(decay * 2.5, sr)
    t = np.arange(n) / sr
    freq = pitch * (1.0 + 0.8 * np.exp(-t / 0.02))
    body = np.sin(2 * np.pi * np.cumsum(freq) / sr) * dsp.exp_decay(n, sr, decay)
    skin = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.lowpass(f, 900.0, 2))
    return dsp.drive(body + 1.5 * skin * dsp.exp_decay(n, sr, 0.06), 1.6)


def shaker(sr, rng, decay=0.05):
    n = dsp.n_samples(decay * 3 + 0.015, sr)
    t = np.arange(n) / sr
    sig = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, 7500.0, 1.2))
    env = np.clip(t / 0.012, 0, 1) * np.exp(-np.maximum(t - 0.012, 0) / decay)
    return 0.9 * sig * env


def tambourine(sr, rng):
    n = dsp.n_samples(0.25, sr)
    t = np.arange(n) / sr
    jingles = sum(np.sin(2 * np.pi * f * t + rng.random() * 6.28) for f in (5300.0, 6900.0, 8800.0, 10400.0))
    noise = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.highpass(f, 6000.0, 2))
    env = np.zeros(n)
    for at in (0.0, 0.006, 0.013):
        env += np.where(t >= at, np.exp(-(t - at) / 0.05), 0.0)
    return 0.45 * (0.4 * jingles + noise) * env


def rim(sr, rng):
    n = dsp.n_samples(0.06, sr)
    t = np.arange(n) / sr
    tone = np.sin(2 * np.pi * 1700.0 * t) + 0.6 * np.sin(2 * np.pi * 480.0 * t)
    click = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, 3000.0, 1.0))
    return (0.7 * tone + 0.5 * click) * dsp.exp_decay(n, sr, 0.012)


def kit(sr, seed, **tuning):
    """Every drum sound once, rendered with the given per-drum keyword options."""
    rng = np.random.default_rng(seed)
    makers = {
        "kick": kick, "snare": snare, "clap": clap, "hat": hat,
        "open": lambda sr, rng, **k: hat(sr, rng, open_hat=True, **k),
        "crash": cymbal, "ride": lambda sr, rng, **k: cymbal(sr, rng, decay=1.0, ride=True, **k),
        "tom_hi": lambda sr, rng, **k: tom(sr, rng, pitch=190.0, **k),
        "tom_mid": lambda sr, rng, **k: tom(sr, rng, pitch=140.0, **k),
        "tom_lo": lambda sr, rng, **k: tom(sr, rng, pitch=95.0, **k),
        "taiko": taiko, "taiko_hi": lambda sr, rng, **k: taiko(sr, rng, pitch=120.0, decay=0.3, **k),
        "shaker": shaker, "tambourine": tambourine, "rim": rim,
    }
    sounds = {}
    for name, make in makers.items():
        hit = make(sr, rng, **tuning.get(name, {}))
        # Each hit is cut where its decay is well down; fade that last stretch to zero.
        fade = len(hit) // 3
        hit[-fade:] *= np.linspace(1.0, 0.0, fade) ** 2
        sounds[name] = hit
    return sounds
