# Cartoon voice sounds for the emoji bubbles, by formant synthesis: a glottal
# harmonic series and breath noise shaped by moving vowel resonances.

import numpy as np

from . import dsp

# Formant frequencies and bandwidths (Hz) and relative strengths per vowel.
VOWELS = {
    "a": ((800, 90), (1250, 100), (2600, 140)),
    "e": ((480, 70), (1900, 110), (2650, 140)),
    "i": ((320, 50), (2350, 110), (3100, 160)),
    "o": ((520, 70), (880, 80), (2500, 140)),
    "u": ((340, 50), (780, 70), (2350, 140)),
    "h": ((620, 120), (1350, 130), (2500, 170)),
    "m": ((260, 60), (1100, 300), (2400, 300)),
}
STRENGTH = (1.0, 0.55, 0.25)


def _track(keys, t):
    """Formant tracks (3 freqs, 3 widths) along t from (time, vowel) keys."""
    times = [k for k, _ in keys]
    freqs = np.array([np.interp(t, times, [VOWELS[v][i][0] for _, v in keys]) for i in range(3)])
    widths = np.array([np.interp(t, times, [VOWELS[v][i][1] for _, v in keys]) for i in range(3)])
    return freqs, widths


def _response(f, freqs, widths, scale):
    g = 0.0
    for i in range(3):
        g = g + STRENGTH[i] / np.sqrt(1.0 + ((f - freqs[i] * scale) / (widths[i] * scale / 2.0)) ** 2)
    return g


def _envelope(shapes, t):
    """Sum of piecewise-linear bumps, each a list of (time, level) points."""
    env = np.zeros(len(t))
    for pts in shapes:
        env += np.interp(t, [p for p, _ in pts], [v for _, v in pts], left=0.0, right=0.0)
    return env


def speak(sr, seconds, pitch, vowels, voiced, breath, seed, scale=1.25, vibrato=(0.0, 0.0),
          growl=(0.0, 0.0), tremolo=(0.0, 0.0), sub=0.0):
    """pitch: (time, Hz) keys; vowels: (time, vowel) keys; voiced and breath:
    lists of bumps for the voice and the breath noise. growl is (rate, depth)
    of a rough flutter; sub adds a voice an octave down for a gravelly tone."""
    rng = np.random.default_rng(seed)
    n = dsp.n_samples(seconds, sr)
    t = np.arange(n) / sr
    f0 = np.exp(np.interp(t, [p for p, _ in pitch], [np.log(h) for _, h in pitch]))
    f0 = f0 * 2.0 ** (vibrato[1] * np.sin(2 * np.pi * vibrato[0] * t) / 1200.0)
    f0 = f0 * (1.0 + 0.004 * dsp.fft_filter(rng.standard_normal(n), sr, lambda f: dsp.lowpass(f, 20.0)))
    freqs, widths = _track(vowels, t)
    phase = 2 * np.pi * np.cumsum(f0) / sr
    voice = np.zeros(n)
    for k in range(1, int(6000.0 / f0.min()) + 1):
        fk = k * f0
        voice += np.where(fk < 0.45 * sr, k**-1.1 * _response(fk, freqs, widths, scale), 0.0) * np.sin(k * phase)
    if sub:
        voice += sub * _response(f0 / 2, freqs, widths, scale) * np.sin(phase / 2)
    if growl[1]:
        voice *= 1.0 - growl[1] * (0.5 + 0.5 * np.sin(2 * np.pi * growl[0] * t + 0.8 * np.sin(2 * np.pi * 3.1 * t)))
    if tremolo[1]:
        voice *= 1.0 - tremolo[1] * (0.5 + 0.5 * np.sin(2 * np.pi * tremolo[0] * t))
    voice *= _envelope(voiced, t)

    breath_env = _envelope(breath, t)

    def gain(times, f):
        tt = np.clip(times[:, 0], 0.0, seconds)
        fr, wd = _track(vowels, tt)
        g = sum(STRENGTH[i] / np.sqrt(1.0 + ((f - fr[i][:, None] * scale) / (wd[i][:, None] * scale)) ** 2)
                for i in range(3))
        return g * dsp.highpass(f, 400.0) * np.interp(tt, t, breath_env)[:, None]

    air = dsp.stft_filter(rng.standard_normal(n), sr, gain)
    return voice + 0.9 * air


def _syllable(start, length, level, attack=0.015):
    return [(start, 0.0), (start + attack, level), (start + length * 0.7, level * 0.85), (start + length, 0.0)]


def happy(sr):
    """A high giggle: "hi-hi-hi-hee"."""
    starts = [0.05, 0.15, 0.25, 0.35]
    pitch, vowels, voiced, breath = [], [], [], []
    for i, s in enumerate(starts):
        pitch += [(s, 560 + 30 * i), (s + 0.07, 500 + 30 * i)]
        vowels += [(s, "i"), (s + 0.07, "i")]
        voiced.append(_syllable(s, 0.07, 0.8))
        breath.append([(s - 0.03, 0.0), (s, 0.5), (s + 0.03, 0.1), (s + 0.08, 0.0)])
    pitch += [(0.47, 700), (0.55, 760), (0.7, 600)]
    vowels += [(0.47, "i"), (0.7, "e")]
    voiced.append(_syllable(0.47, 0.23, 1.0))
    breath.append([(0.44, 0.0), (0.47, 0.5), (0.5, 0.1), (0.7, 0.05), (0.72, 0.0)])
    return speak(sr, 0.8, pitch, vowels, voiced, breath, 3101, scale=1.35, vibrato=(7.0, 25.0))


def laugh(sr):
    """Hearty laughter: "ha-ha-ha-ha-haaa"."""
    pitch, vowels, voiced, breath = [], [], [], []
    for i in range(5):
        s = 0.05 + 0.15 * i
        length = 0.1 if i < 4 else 0.24
        pitch += [(s, 380 - 12 * i), (s + length, 330 - 15 * i)]
        vowels += [(s, "a"), (s + length, "a" if i < 4 else "h")]
        voiced.append(_syllable(s, length, 1.0 - 0.06 * i, attack=0.02))
        breath.append([(s - 0.04, 0.0), (s, 0.8), (s + 0.03, 0.2), (s + length, 0.1), (s + length + 0.03, 0.0)])
    breath.append([(1.02, 0.0), (1.1, 0.25), (1.2, 0.0)])
    vowels += [(1.2, "h")]
    return speak(sr, 1.25, pitch, vowels, voiced, breath, 3102, scale=1.25, growl=(55.0, 0.25))


def cry(sr):
    """Sobbing: two catches of breath, then a long wobbly wail."""
    pitch = [(0.03, 430), (0.13, 380), (0.22, 450), (0.32, 390), (0.45, 540), (0.7, 500), (1.25, 330)]
    vowels = [(0.03, "u"), (0.32, "u"), (0.45, "u"), (0.6, "a"), (1.0, "o"), (1.25, "u")]
    voiced = [_syllable(0.03, 0.1, 0.55), _syllable(0.22, 0.1, 0.6), _syllable(0.45, 0.8, 1.0, attack=0.05)]
    breath = [[(0.0, 0.0), (0.03, 0.6), (0.1, 0.1), (0.2, 0.6), (0.3, 0.1), (0.42, 0.5), (0.5, 0.15),
               (1.2, 0.15), (1.3, 0.0)]]
    return speak(sr, 1.35, pitch, vowels, voiced, breath, 3103, scale=1.3, vibrato=(6.5, 70.0), tremolo=(7.5, 0.45))


def angry(sr):
    """A growl, "grrrrr", then a short "hmph!"."""
    pitch = [(0.0, 120), (0.35, 150), (0.75, 125), (0.9, 200), (1.02, 160)]
    vowels = [(0.0, "o"), (0.3, "h"), (0.75, "h"), (0.88, "m"), (1.05, "m")]
    voiced = [[(0.0, 0.0), (0.08, 0.8), (0.4, 1.0), (0.7, 0.8), (0.78, 0.0)], _syllable(0.88, 0.13, 0.55, attack=0.01)]
    breath = [[(0.0, 0.0), (0.05, 0.35), (0.7, 0.3), (0.78, 0.0)], [(0.9, 0.0), (0.93, 0.9), (1.0, 0.2), (1.05, 0.0)]]
    return speak(sr, 1.1, pitch, vowels, voiced, breath, 3104, scale=1.1, growl=(32.0, 0.85), sub=0.6)


def sleep(sr):
    """One snore: a rattling breath in, then a soft whistling breath out."""
    pitch = [(0.0, 80), (0.9, 95), (1.0, 900), (1.8, 700)]
    vowels = [(0.0, "o"), (0.9, "a"), (1.0, "u"), (1.8, "u")]
    voiced = [[(0.1, 0.0), (0.45, 0.5), (0.85, 0.6), (0.95, 0.0)]]
    breath = [[(0.0, 0.0), (0.4, 0.7), (0.85, 0.8), (0.95, 0.0)], [(1.05, 0.0), (1.25, 0.45), (1.7, 0.2), (1.9, 0.0)]]
    x = speak(sr, 2.0, pitch, vowels, voiced, breath, 3105, scale=1.0, growl=(27.0, 0.9), sub=0.4)
    t = np.arange(len(x)) / sr
    whistle_env = np.interp(t, [1.1, 1.3, 1.7, 1.85], [0.0, 0.12, 0.06, 0.0], left=0.0, right=0.0)
    return x + whistle_env * dsp.sine(np.interp(t, [1.1, 1.85], [1150.0, 850.0]), sr)


def shock(sr):
    """A gasp: a sharp breath in that catches on "uh!", then "oh!"."""
    pitch = [(0.0, 350), (0.22, 380), (0.3, 560), (0.4, 600), (0.62, 430)]
    vowels = [(0.0, "a"), (0.22, "h"), (0.38, "o"), (0.62, "o")]
    voiced = [_syllable(0.2, 0.1, 0.7, attack=0.01), _syllable(0.38, 0.25, 1.0, attack=0.015)]
    breath = [[(0.0, 0.0), (0.17, 1.0), (0.21, 0.8), (0.25, 0.0)], [(0.36, 0.0), (0.38, 0.4), (0.42, 0.1), (0.6, 0.0)]]
    return speak(sr, 0.75, pitch, vowels, voiced, breath, 3106, scale=1.3, vibrato=(6.0, 20.0))


def inlove(sr):
    """A kiss, "mm-wah", then a dreamy rising and falling "wooo"."""
    pitch = [(0.0, 380), (0.12, 400), (0.18, 470), (0.3, 420), (0.4, 420), (0.75, 660), (1.3, 470)]
    vowels = [(0.0, "m"), (0.13, "m"), (0.17, "a"), (0.3, "a"), (0.4, "u"), (0.8, "o"), (1.3, "u")]
    voiced = [[(0.0, 0.0), (0.04, 0.3), (0.12, 0.3), (0.13, 0.0)], _syllable(0.16, 0.14, 0.7, attack=0.01),
              [(0.4, 0.0), (0.55, 0.8), (0.85, 1.0), (1.2, 0.6), (1.35, 0.0)]]
    breath = [[(0.15, 0.0), (0.16, 0.5), (0.2, 0.0)], [(0.38, 0.0), (0.45, 0.15), (1.3, 0.08), (1.35, 0.0)]]
    x = speak(sr, 1.4, pitch, vowels, voiced, breath, 3107, scale=1.3, vibrato=(5.5, 45.0))
    # The lips parting: a tiny pop right before "wah".
    rng = np.random.default_rng(3108)
    t = np.arange(int(0.03 * sr)) / sr
    pop = np.sin(2 * np.pi * 900.0 * t) * np.exp(-t / 0.006)
    pop += dsp.fft_filter(rng.standard_normal(len(t)), sr, lambda f: dsp.highpass(f, 3000.0)) * np.exp(-t / 0.002)
    start = int(0.145 * sr)
    x[start : start + len(t)] += 0.5 * pop
    return x


EMOJIS = {"happy": happy, "cry": cry, "angry": angry, "sleep": sleep, "shock": shock, "laugh": laugh, "inlove": inlove}
