# A circular multitrack for music loops: every note and tail that runs past the
# end wraps to the start, so the loop sounds as if it had always been playing.

import numpy as np

from . import dsp


VELOCITY = {"x": 1.0, "X": 1.15, "o": 0.65, "g": 0.3, ".": 0.0}


class Bus:
    def __init__(self, length, level_db, reverb, duck, lowpass):
        self.lowpass = lowpass
        self.buf = np.zeros((2, length))
        self.level = dsp.db(level_db)
        self.reverb = reverb
        self.duck = duck


class Loop:
    """A loop of `bars` 4/4 bars; `step` is the length of a sixteenth in samples.

    Keeping the sixteenth a whole number of samples puts every bar on the same
    sample grid, so the last bar meets the first one exactly on the beat.
    """

    def __init__(self, sr, step, bars, seed, swing=0.0, circular=True, tail=0.0):
        self.circular = circular
        self.sr = sr
        self.step = step
        self.bars = bars
        # A one-shot jingle (not circular) keeps room after its last bar for tails.
        self.length = bars * 16 * step + (0 if circular else int(tail * sr))
        self.swing = swing
        self.rng = np.random.default_rng(seed)
        self.buses = {}
        self.triggers = np.zeros(self.length)

    @property
    def seconds(self):
        return self.length / self.sr

    def bus(self, name, level_db=-18.0, reverb=0.0, duck=0.0, lowpass=None):
        """A mixer channel; its RMS level is set to level_db before the mix, so the
        balance holds whatever the instruments' own loudness. lowpass (Hz) softens
        a channel's top, which synthesised cymbals overdo."""
        self.buses[name] = Bus(self.length, level_db, reverb, duck, lowpass)

    def at(self, bar, step16):
        """Sample position of a sixteenth (fractional steps allowed) in a bar."""
        pos = (bar * 16 + step16) * self.step
        if self.swing and float(step16).is_integer() and int(step16) % 2 == 1:
            pos += self.swing * self.step
        return int(round(pos))

    def place(self, bus, start, sig, gain=1.0, pan=0.0):
        if sig.ndim == 1:
            sig = dsp.pan(sig, pan)
        buf = self.buses[bus].buf
        n = sig.shape[1]
        if not self.circular:
            start = max(start, 0)
            n = min(n, self.length - start)
        pos = start % self.length
        done = 0
        while done < n:
            chunk = min(n - done, self.length - pos)
            buf[:, pos : pos + chunk] += gain * sig[:, done : done + chunk]
            done += chunk
            pos = 0

    def _jitter(self, ms):
        return int(self.rng.normal(0.0, ms) * self.sr / 1000.0)

    def note(self, bus, inst, bar, step16, note, length16, vel, pan=0.0, gate=0.92):
        seconds = length16 * self.step * gate / self.sr
        v = float(np.clip(vel * self.rng.normal(1.0, 0.04), 0.05, 1.2))
        sig = inst.render(note, seconds, v, self.sr, self.rng)
        self.place(bus, self.at(bar, step16) + self._jitter(2.0), sig, pan=pan)

    def hit(self, bus, sample, bar, step16, vel, pan=0.0, trigger=False, jitter=1.5):
        start = self.at(bar, step16) + (self._jitter(jitter) if jitter else 0)
        gain = vel * float(self.rng.normal(1.0, 0.05))
        self.place(bus, start, sample, gain=gain, pan=pan)
        if trigger:
            self.triggers[start % self.length] += vel

    def pattern(self, bus, sample, bars, text, vel=1.0, pan=0.0, trigger=False, jitter=1.5):
        """Drum pattern: one 16-character string per bar (cycled), x/X/o/g for hits."""
        cells = text.split()
        for i, bar in enumerate(bars):
            cell = cells[i % len(cells)]
            per = len(cell) // 16 or 1
            for j, ch in enumerate(cell):
                if VELOCITY.get(ch, 0.0):
                    self.hit(bus, sample, bar, j / per, vel * VELOCITY[ch], pan, trigger, jitter)

    def _duck_curve(self, depth):
        # The gain dip after each kick: down in 5 ms, back up over about 180 ms.
        n = int(0.4 * self.sr)
        t = np.arange(n) / self.sr
        shape = np.clip(t / 0.005, 0.0, 1.0) * np.exp(-t / 0.09)
        kernel = np.zeros(self.length)
        kernel[:n] = shape
        env = np.fft.irfft(np.fft.rfft(self.triggers) * np.fft.rfft(kernel), self.length)
        return 1.0 - depth * np.clip(env, 0.0, 1.0)

    def mixdown(self, ir, loudness_dbfs=-17.0, ceiling_dbfs=-1.5, peak_dbfs=None):
        """The stereo mix at the given loudness with its peaks rounded under the
        ceiling; a jingle passes peak_dbfs and is scaled to that peak instead."""
        dry = np.zeros((2, self.length))
        send = np.zeros((2, self.length))
        for bus in self.buses.values():
            sig = bus.buf
            if bus.lowpass:
                sig = dsp.fft_filter(sig, self.sr, lambda f: dsp.lowpass(f, bus.lowpass, 1), self.circular)
            sig = sig * (bus.level / dsp.active_rms(sig, self.sr))
            if bus.duck:
                sig = sig * self._duck_curve(bus.duck)
            dry += sig
            send += sig * bus.reverb
        mix = dry + dsp.convolve(send, ir, circular=self.circular)[:, : self.length]
        # Below 35 Hz a phone speaker plays nothing; it would only eat headroom.
        mix = dsp.fft_filter(mix, self.sr, lambda f: dsp.highpass(f, 35.0, 2), self.circular)
        if not self.circular:
            return dsp.normalise(dsp.fade_edges(mix, self.sr, 0.0005, 0.05), peak_dbfs)
        mix -= mix.mean(axis=1, keepdims=True)
        mix *= dsp.db(loudness_dbfs - dsp.loudness_db(mix, self.sr))
        return dsp.soft_limit(mix, dsp.db(ceiling_dbfs))
