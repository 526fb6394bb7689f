# Note names, chord symbols and the compact melody notation the songs are written in.
# A melody is "A4/2 C5/2 r/4 -/4 |": pitch/length in sixteenths, r a rest, - a tie.

import re

_PC = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}

# Intervals above the root for each chord quality the songs use.
_QUALITIES = {
    "": (0, 4, 7),
    "m": (0, 3, 7),
    "7": (0, 4, 7, 10),
    "m7": (0, 3, 7, 10),
    "maj7": (0, 4, 7, 11),
    "6": (0, 4, 7, 9),
    "m6": (0, 3, 7, 9),
    "9": (0, 4, 7, 10, 14),
    "m9": (0, 3, 7, 10, 14),
    "add9": (0, 4, 7, 14),
    "sus2": (0, 2, 7),
    "sus4": (0, 5, 7),
    "7sus4": (0, 5, 7, 10),
    "dim": (0, 3, 6),
    "m7b5": (0, 3, 6, 10),
    "5": (0, 7),
}


def pitch_class(name):
    pc = _PC[name[0]]
    for ch in name[1:]:
        pc += 1 if ch == "#" else -1
    return pc % 12


def midi(note):
    """'C4' -> 60, 'F#5' -> 78, 'Bb3' -> 58."""
    m = re.fullmatch(r"([A-G][#b]*)(-?\d)", note)
    if not m:
        raise ValueError(f"bad note {note!r}")
    name, octave = m.groups()
    base = _PC[name[0]] + sum(1 if c == "#" else -1 for c in name[1:])
    return 12 * (int(octave) + 1) + base


def hz(midi_note):
    return 440.0 * 2.0 ** ((midi_note - 69) / 12.0)


class Chord:
    def __init__(self, symbol):
        m = re.fullmatch(r"([A-G][#b]?)([a-z0-9#]*)(?:/([A-G][#b]?))?", symbol)
        if not m or m.group(2) not in _QUALITIES:
            raise ValueError(f"bad chord {symbol!r}")
        self.symbol = symbol
        self.root = pitch_class(m.group(1))
        self.intervals = _QUALITIES[m.group(2)]
        self.bass = pitch_class(m.group(3)) if m.group(3) else self.root
        self.minor_third = 3 in self.intervals and 4 not in self.intervals

    def pitch_classes(self):
        return [(self.root + i) % 12 for i in self.intervals]

    def bass_note(self, low=36):
        """The chord's bass pitch in the octave starting at `low`."""
        return low + (self.bass - low) % 12

    def voicing(self, center=62, spread=7):
        """Close voicing near `center`, each tone placed in the window around it."""
        notes = []
        for pc in self.pitch_classes():
            n = center - spread + (pc - (center - spread)) % 12
            notes.append(n)
        return sorted(set(notes))

    def tone(self, degree, base):
        """A chord-relative pitch: 'R', '3', '5', '7', '8' (octave), or semitones."""
        third = 3 if self.minor_third else 4
        seventh = next((i for i in self.intervals if i in (9, 10, 11)), 10)
        fifth = next((i for i in self.intervals if i in (6, 7, 8)), 7)
        table = {"R": 0, "3": third, "5": fifth, "7": seventh, "8": 12, "-5": fifth - 12}
        offset = table[degree] if isinstance(degree, str) else degree
        return base + offset


def chords(text):
    """'Am F C G' -> one Chord per bar; 'C,D' puts two chords in one bar."""
    bars = []
    for token in text.split():
        bars.append([Chord(s) for s in token.split(",")])
    return bars


def melody(text, bar_steps=16):
    """Parses the melody notation into (start, midi, length, velocity) in sixteenths.

    Bars are separated by '|' and each must fill exactly `bar_steps`, which
    catches counting mistakes in the written tunes.
    """
    events = []
    t = 0
    for bar_no, bar in enumerate(text.split("|")):
        bar_start = t
        for token in bar.split():
            m = re.fullmatch(r"([A-Gr\-][#b]*\d?)/(\d+)([!?]?)", token)
            if not m:
                raise ValueError(f"bad melody token {token!r}")
            name, length, accent = m.group(1), int(m.group(2)), m.group(3)
            if name == "-":
                s, n, l, v = events[-1]
                events[-1] = (s, n, l + length, v)
            elif name != "r":
                vel = {"!": 1.0, "?": 0.55, "": 0.8}[accent]
                events.append((t, midi(name), length, vel))
            t += length
        if bar.strip() and t - bar_start != bar_steps:
            raise ValueError(f"bar {bar_no + 1} of {text[:30]!r}... has {t - bar_start} steps")
    return events, t
