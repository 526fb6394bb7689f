# Short interface sounds: button click, coins, right and wrong answers, the
# no-money buzz, clock tick, crown whoosh and the opponent-search ping. Mono.

import numpy as np

from . import dsp
from .theory import hz, midi


def _t(seconds, sr):
    return np.arange(dsp.n_samples(seconds, sr)) / sr


def _room(x, sr, seed, wet=0.15, rt60=0.5):
    ir = dsp.reverb_ir(sr, rt60 * 1.2, rt60=rt60, seed=seed, predelay=0.008, damping=0.4)
    tail = dsp.convolve(x, ir, circular=False).mean(axis=0)
    out = wet * tail
    out[: len(x)] += x
    return out


def _chime(f, t, decay, bright=1.0):
    """A bell-like tone: fundamental, octave and a slightly sharp twelfth."""
    partials = ((1.0, 1.0, 1.0), (2.0, 0.35 * bright, 0.5), (3.01, 0.18 * bright, 0.3), (5.4, 0.08 * bright, 0.15))
    attack = np.clip(t / 0.002, 0.0, 1.0)
    return attack * sum(a * np.exp(-t / (decay * d)) * np.sin(2 * np.pi * f * r * t) for r, a, d in partials)


def _at(x, start, sig):
    """Mixes sig into x at start, fading its last eighth so a cut-off ring never clicks."""
    fade = max(1, len(sig) // 8)
    sig = sig.copy()
    sig[-fade:] *= 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fade))
    end = min(len(x), start + len(sig))
    x[start:end] += sig[: end - start]


def button(sr, rng):
    """A soft rounded pop, short enough to sit under any tap."""
    t = _t(0.09, sr)
    freq = 520.0 + 700.0 * np.exp(-t / 0.012)
    body = dsp.sine(freq, sr) * np.exp(-t / 0.016) * np.clip(t / 0.0008, 0, 1)
    click = dsp.fft_filter(rng.standard_normal(len(t)), sr, lambda f: dsp.bandpass(f, 3000.0, 1.0))
    return body + 0.25 * click * np.exp(-t / 0.002)


def coins(sr, rng):
    """A handful of coins landing, then the bright double ring of a till."""
    t = _t(1.0, sr)
    x = np.zeros(len(t))
    ratios = ((1.0, 1.0, 0.25), (1.58, 0.6, 0.18), (2.34, 0.45, 0.12), (3.12, 0.3, 0.08), (4.07, 0.2, 0.05))
    for i, at in enumerate((0.0, 0.055, 0.1, 0.16, 0.21, 0.25)):
        f0 = rng.uniform(2100.0, 2900.0)
        tt = _t(0.5, sr)
        hit = sum(a * np.exp(-tt / d) * (np.sin(2 * np.pi * f0 * r * tt) + np.sin(2 * np.pi * f0 * r * 1.004 * tt))
                  for r, a, d in ratios if f0 * r < sr * 0.45)
        clink = dsp.fft_filter(rng.standard_normal(len(tt)), sr, lambda f: dsp.highpass(f, 4000.0))
        _at(x, int((at + rng.uniform(0, 0.01)) * sr), (0.5 * hit + 0.6 * clink * np.exp(-tt / 0.003)) * (0.6 + 0.1 * i))
    tt = _t(0.7, sr)
    for at, note in ((0.3, "E7"), (0.38, "G#7")):
        _at(x, int(at * sr), 1.4 * _chime(hz(midi(note)) / 2, tt, 0.35))
    return _room(x, sr, 301, wet=0.12)


def correct_answer(sr, rng):
    """Three quick rising chimes of a major triad: the right answer."""
    t = _t(0.75, sr)
    x = np.zeros(len(t))
    for i, note in enumerate(("C6", "E6", "G6", "C7")):
        tt = _t(0.6 - 0.08 * i, sr)
        _at(x, int(0.065 * i * sr), _chime(hz(midi(note)), tt, 0.28 if i < 3 else 0.45) * (0.7 + 0.1 * i))
    return _room(x, sr, 302, wet=0.18)


def accepted(sr, rng):
    """A warm two-step "ta-da" ending on a shimmering chord: nickname taken."""
    t = _t(1.2, sr)
    x = np.zeros(len(t))
    tt = _t(1.0, sr)
    _at(x, 0, 0.8 * _chime(hz(midi("G5")), tt, 0.3))
    for note in ("C6", "E6", "G6"):
        f = hz(midi(note))
        shimmer = 1.0 + 0.004 * np.sin(2 * np.pi * 5.0 * tt)
        tone = dsp.sine(f * shimmer, sr) + 0.3 * dsp.sine(2 * f * shimmer, sr)
        _at(x, int(0.13 * sr), 0.45 * tone * np.exp(-tt / 0.45) * np.clip(tt / 0.01, 0, 1))
        _at(x, int(0.13 * sr), 0.5 * _chime(f, tt, 0.4))
    return _room(x, sr, 303, wet=0.25, rt60=0.8)


def _buzz(sr, notes, shape="square", corner=1400.0):
    """Tones (midi, start, length, bend semitones) through a dull lowpass."""
    total = max(s + l for _, s, l, _ in notes) + 0.05
    x = np.zeros(dsp.n_samples(total, sr))
    for note, start, length, bend in notes:
        tt = _t(length, sr)
        f = hz(note) * 2.0 ** (bend * (tt / length) / 12.0) * (1.0 + 0.006 * np.sin(2 * np.pi * 7.0 * tt))
        tone = dsp.osc(shape, f, corner, sr) + 0.4 * dsp.osc("saw", f * 1.005, corner, sr)
        env = dsp.adsr(len(tt), sr, 0.006, 0.2, 0.75, 0.06, length - 0.06)
        _at(x, int(start * sr), tone * env)
    return x


def wrong_answer(sr, rng):
    """A falling two-tone buzzer: the wrong answer or the clock running out."""
    return _buzz(sr, [(midi("D#3"), 0.0, 0.17, 0.0), (midi("A2"), 0.19, 0.42, -1.0)], corner=1100.0)


def no_money(sr, rng):
    """A short, polite "uh-uh" of two soft low tones."""
    return _buzz(sr, [(midi("E4"), 0.0, 0.11, 0.0), (midi("C#4"), 0.15, 0.17, 0.0)], shape="triangle", corner=1800.0)


def tick(sr, rng):
    """A dry woodblock tick for the last seconds of the clock."""
    t = _t(0.06, sr)
    body = np.sin(2 * np.pi * 1850.0 * t) * np.exp(-t / 0.008) + 0.6 * np.sin(2 * np.pi * 780.0 * t) * np.exp(-t / 0.014)
    click = dsp.fft_filter(rng.standard_normal(len(t)), sr, lambda f: dsp.highpass(f, 4000.0))
    return (body + 0.4 * click * np.exp(-t / 0.0015)) * np.clip(t / 0.0004, 0, 1)


def swipe(sr, rng):
    """A whoosh whose band rises with the crown's slide."""
    length = 0.42
    noise = rng.standard_normal(dsp.n_samples(length, sr))

    def gain(times, freqs):
        u = np.clip(times / length, 0.0, 1.0)
        center = 350.0 * 12.0 ** u
        shape = np.exp(-np.log2(np.maximum(freqs, 1.0) / center) ** 2 / (2 * 0.7**2))
        env = np.sin(np.pi * u) ** 1.6
        return shape * env

    return dsp.stft_filter(noise, sr, gain)


def searching(sr, rng):
    """A soft sonar ping with two echoes, once per sway of the magnifier."""
    t = _t(0.75, sr)
    x = np.zeros(len(t))
    tt = _t(0.4, sr)
    ping = (np.sin(2 * np.pi * 1318.5 * tt) + 0.25 * np.sin(2 * np.pi * 2637.0 * tt)) * np.exp(-tt / 0.09)
    ping *= np.clip(tt / 0.004, 0, 1)
    for i, gain in enumerate((1.0, 0.35, 0.12)):
        _at(x, int(0.16 * i * sr), gain * ping)
    return dsp.fft_filter(x, sr, lambda f: dsp.lowpass(f, 5000.0))
