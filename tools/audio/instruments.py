# Pitched instruments: a subtractive synth voice with presets (leads, basses, pads,
# brass, clav, distorted "guitar"), FM electric piano and bell, mallet instruments.

import numpy as np

from . import dsp
from .theory import hz


class Subtractive:
    """Oscillators (optionally in detuned unison) through an enveloped lowpass."""

    def __init__(
        self,
        oscs=(("saw", 1.0, 0, 0.0, 0.5),),
        amp=(0.005, 0.3, 0.7, 0.15),
        filt=(800.0, 2000.0, 0.002, 0.25, 0.3, 0.2),
        keytrack=0.5,
        resonance=0.0,
        unison=1,
        detune=0.0,
        stereo=0.0,
        vibrato=(5.5, 0.0, 0.25),
        pitch_env=(0.0, 0.02),
        drive=0.0,
        sub=0.0,
        breath=0.0,
        cabinet=0.0,
        gain=1.0,
    ):
        self.oscs = oscs
        self.amp = amp
        self.filt = filt
        self.keytrack = keytrack
        self.resonance = resonance
        self.unison = unison
        self.detune = detune
        self.stereo = stereo
        self.vibrato = vibrato
        self.pitch_env = pitch_env
        self.drive = drive
        self.sub = sub
        self.breath = breath
        self.cabinet = cabinet
        self.gain = gain

    def render(self, note, seconds, vel, sr, rng):
        a, d, s, r = self.amp
        n = dsp.n_samples(seconds + r, sr)
        t = np.arange(n) / sr
        base = hz(note)
        rate, cents, delay = self.vibrato
        vib = cents * np.sin(2 * np.pi * rate * t) * np.clip((t - delay) / 0.3, 0.0, 1.0)
        bend = self.pitch_env[0] * np.exp(-t / self.pitch_env[1])
        freq = base * 2.0 ** ((vib / 100.0 + bend) / 12.0)
        fb, fe, fa, fd, fs, fr = self.filt
        fenv = dsp.adsr(n, sr, fa, fd, fs, fr, seconds)
        corner = fb * (base / 261.6) ** self.keytrack + fe * fenv * (0.4 + 0.6 * vel)
        voices = []
        for v in range(self.unison):
            spread = 0.0 if self.unison == 1 else (v / (self.unison - 1)) * 2.0 - 1.0
            sig = np.zeros(n)
            for shape, level, semis, det, width in self.oscs:
                f = freq * 2.0 ** ((semis + (det + spread * self.detune) / 100.0) / 12.0)
                sig += level * dsp.osc(shape, f, corner, sr, rng.random(), self.resonance, width)
            voices.append((spread, sig))
        env = dsp.adsr(n, sr, a, d, s, r, seconds)
        extra = np.zeros(n)
        if self.sub:
            extra += self.sub * dsp.sine(freq, sr)
        if self.breath:
            noise = dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.bandpass(f, base * 2, 1.2))
            extra += self.breath * noise
        scale = self.gain * (0.3 + 0.7 * vel) / np.sqrt(self.unison)
        if self.stereo and self.unison > 1:
            out = sum(dsp.pan(sig, self.stereo * sp) for sp, sig in voices) + dsp.pan(extra, 0.0)
        else:
            out = sum(sig for _, sig in voices) + extra
        if self.drive:
            out = dsp.drive(out * 0.5, self.drive)
        if self.cabinet:
            # Distortion adds highs up to Nyquist; a speaker cabinet would roll them off.
            out = dsp.fft_filter(out, sr, lambda f: dsp.lowpass(f, self.cabinet, 2))
        return out * env * scale


def _timeline(note, seconds, release, sr):
    n = dsp.n_samples(seconds + release, sr)
    return n, np.arange(n) / sr, hz(note)


def _struck_envelope(n, sr, t, attack, release, seconds, tremolo):
    """Held at full level until the key is let go, with an optional motor tremolo."""
    env = dsp.adsr(n, sr, attack, 10.0, 1.0, release, seconds)
    if tremolo[1]:
        env = env * (1.0 - tremolo[1] * (0.5 + 0.5 * np.sin(2 * np.pi * tremolo[0] * t)))
    return env


class FM:
    """Two-operator FM with an optional short metallic "tine" pair on top."""

    def __init__(self, ratio=1.0, index=(2.0, 0.2, 0.5), decay=1.5, release=0.25,
                 tine=(14.0, 0.5, 0.03), tremolo=(0.0, 0.0), gain=1.0):
        self.ratio = ratio
        self.index = index
        self.decay = decay
        self.release = release
        self.tine = tine
        self.tremolo = tremolo
        self.gain = gain

    def render(self, note, seconds, vel, sr, rng):
        n, t, f = _timeline(note, seconds, self.release, sr)
        i0, i1, tau = self.index
        index = (i1 + (i0 - i1) * np.exp(-t / tau)) * (0.5 + 0.7 * vel)
        mod = np.sin(2 * np.pi * f * self.ratio * t + rng.random() * 6.28)
        tr, ti, ttau = self.tine
        tine = ti * np.exp(-t / ttau) * np.sin(2 * np.pi * f * tr * t)
        sig = np.sin(2 * np.pi * f * t + index * mod + tine)
        # Higher notes ring shorter, as on a real instrument.
        env = np.exp(-t / (self.decay * (261.6 / f) ** 0.3))
        env *= _struck_envelope(n, sr, t, 0.002, self.release, seconds, self.tremolo)
        # A 1:1 pair has a sideband at 0 Hz; without this the index decay thumps.
        out = dsp.fft_filter(sig * env, sr, lambda f: dsp.highpass(f, 35.0, 2))
        return out * self.gain * (0.3 + 0.7 * vel)


class Mallet:
    """Additive bar instrument: partial ratios with their own decay times."""

    def __init__(self, partials, tremolo=(0.0, 0.0), release=0.2, hardness=0.004, gain=1.0):
        self.partials = partials
        self.tremolo = tremolo
        self.release = release
        self.hardness = hardness
        self.gain = gain

    def render(self, note, seconds, vel, sr, rng):
        n, t, f = _timeline(note, seconds, self.release, sr)
        sig = np.zeros(n)
        for ratio, level, decay in self.partials:
            if f * ratio < sr * 0.45:
                sig += level * np.exp(-t / decay) * np.sin(2 * np.pi * f * ratio * t)
        env = _struck_envelope(n, sr, t, self.hardness, self.release, seconds, self.tremolo)
        return sig * env * self.gain * (0.3 + 0.7 * vel)


def preset(name):
    """The named instrument; one place to tune every song's sound."""
    p = {
        # Bright saw lead with a square an octave under for body.
        "lead": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("square", 0.5, -12, 4.0, 0.5)),
            amp=(0.004, 0.25, 0.75, 0.12), filt=(1400.0, 3500.0, 0.003, 0.2, 0.35, 0.15),
            unison=2, detune=9.0, stereo=0.3, vibrato=(5.8, 14.0, 0.18), gain=0.6),
        "square_lead": Subtractive(
            oscs=(("pulse", 1.0, 0, 0.0, 0.3), ("square", 0.4, 12, 3.0, 0.5)),
            amp=(0.003, 0.2, 0.7, 0.1), filt=(1800.0, 3000.0, 0.002, 0.15, 0.3, 0.1),
            vibrato=(6.0, 18.0, 0.15), gain=0.55),
        "rock_lead": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("saw", 0.7, 0, 12.0, 0.5)),
            amp=(0.003, 0.3, 0.8, 0.15), filt=(1200.0, 2500.0, 0.002, 0.3, 0.5, 0.15),
            keytrack=0.3, vibrato=(5.5, 22.0, 0.2), drive=3.0, cabinet=6000.0, gain=0.5),
        "flute": Subtractive(
            oscs=(("triangle", 1.0, 0, 0.0, 0.5), ("sine", 0.5, 12, 0.0, 0.5)),
            amp=(0.04, 0.3, 0.85, 0.18), filt=(2500.0, 800.0, 0.05, 0.3, 0.5, 0.2),
            vibrato=(5.0, 16.0, 0.22), breath=0.08, gain=0.7),
        "supersaw": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5),),
            amp=(0.01, 0.4, 0.8, 0.25), filt=(1500.0, 2500.0, 0.01, 0.35, 0.4, 0.25),
            keytrack=0.2, unison=5, detune=22.0, stereo=0.9, gain=0.5),
        "pad": Subtractive(
            oscs=(("saw", 0.7, 0, 0.0, 0.5), ("triangle", 0.8, 0, 5.0, 0.5)),
            amp=(0.35, 0.8, 0.8, 0.8), filt=(700.0, 900.0, 0.5, 1.0, 0.6, 0.8),
            keytrack=0.3, unison=3, detune=12.0, stereo=0.8, gain=0.45),
        "strings": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5),),
            amp=(0.004, 0.08, 0.3, 0.08), filt=(900.0, 2200.0, 0.002, 0.09, 0.2, 0.08),
            keytrack=0.4, unison=3, detune=10.0, stereo=0.6, gain=0.5),
        "pluck": Subtractive(
            oscs=(("square", 0.8, 0, 0.0, 0.5), ("saw", 0.6, 12, 5.0, 0.5)),
            amp=(0.002, 0.18, 0.0, 0.12), filt=(600.0, 4500.0, 0.001, 0.12, 0.0, 0.1),
            resonance=0.6, gain=0.5),
        "bass": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("square", 0.5, 0, 6.0, 0.5)),
            amp=(0.003, 0.3, 0.8, 0.06), filt=(220.0, 1600.0, 0.002, 0.12, 0.15, 0.08),
            keytrack=0.8, resonance=0.5, sub=0.6, pitch_env=(0.3, 0.015), gain=0.7),
        "round_bass": Subtractive(
            oscs=(("triangle", 1.0, 0, 0.0, 0.5), ("saw", 0.25, 0, 0.0, 0.5)),
            amp=(0.006, 0.6, 0.6, 0.1), filt=(400.0, 500.0, 0.005, 0.3, 0.2, 0.1),
            keytrack=0.6, sub=0.5, gain=0.9),
        "funk_bass": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("pulse", 0.6, 0, 0.0, 0.25)),
            amp=(0.002, 0.25, 0.5, 0.05), filt=(300.0, 3000.0, 0.001, 0.07, 0.1, 0.05),
            keytrack=0.7, resonance=0.9, sub=0.5, drive=1.5, cabinet=3500.0, gain=0.75),
        "brass": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("saw", 0.8, 0, 7.0, 0.5)),
            amp=(0.02, 0.3, 0.8, 0.12), filt=(500.0, 2600.0, 0.05, 0.3, 0.45, 0.12),
            keytrack=0.5, vibrato=(5.0, 8.0, 0.3), pitch_env=(-0.6, 0.04), gain=0.5),
        "clav": Subtractive(
            oscs=(("pulse", 1.0, 0, 0.0, 0.18),),
            amp=(0.001, 0.12, 0.25, 0.04), filt=(900.0, 4000.0, 0.001, 0.05, 0.2, 0.04),
            keytrack=0.6, resonance=1.2, gain=0.45),
        "guitar": Subtractive(
            oscs=(("saw", 1.0, 0, 0.0, 0.5), ("saw", 1.0, 0, 9.0, 0.5), ("saw", 0.7, -12, 0.0, 0.5)),
            amp=(0.002, 0.4, 0.7, 0.08), filt=(1500.0, 2000.0, 0.002, 0.2, 0.3, 0.08),
            keytrack=0.0, drive=4.0, cabinet=4500.0, gain=0.55),
        "epiano": FM(ratio=1.0, index=(2.0, 0.25, 0.35), decay=1.6, release=0.3,
                     tine=(14.0, 0.7, 0.02), tremolo=(4.5, 0.12), gain=0.55),
        "bell": FM(ratio=2.0, index=(1.6, 0.4, 0.5), decay=1.2, release=0.4,
                   tine=(7.11, 0.35, 0.15), gain=0.45),
        "vibes": Mallet(((1.0, 1.0, 2.2), (2.0, 0.12, 0.8), (4.0, 0.45, 0.5), (10.0, 0.15, 0.12)),
                        tremolo=(5.2, 0.35), release=0.35, gain=0.6),
        "marimba": Mallet(((1.0, 1.0, 0.45), (3.9, 0.4, 0.07), (9.2, 0.15, 0.02)),
                          release=0.1, hardness=0.002, gain=0.7),
    }
    return p[name]
