# Part writers shared by the songs: melody, chord comping, bass lines, arpeggios
# and power chords over a progression of one or two chords per bar.

from . import theory


def chord_at(prog, bar, step16):
    in_bar = prog[bar % len(prog)]
    return in_bar[min(int(step16 * len(in_bar) // 16), len(in_bar) - 1)]


def melody(loop, bus, inst, text, first_bar, transpose=0, gate=0.92, pan=0.0, vel=1.0):
    events, _ = theory.melody(text)
    for start, note, length, v in events:
        bar, step = divmod(start, 16)
        loop.note(bus, inst, first_bar + bar, step, note + transpose, length, v * vel, pan, gate)


def comp(loop, bus, inst, prog, bars, rhythm, center=62, vel=0.8, gate=0.9, pan=0.0):
    """Block chords; rhythm is a list of (step, length, velocity) per bar."""
    for bar in bars:
        for step, length, v in rhythm:
            for note in chord_at(prog, bar, step).voicing(center):
                loop.note(bus, inst, bar, step, note, length, v * vel, pan, gate)


def bass(loop, bus, inst, prog, bars, pattern, low=33, vel=1.0, gate=0.85):
    """Bass line; pattern is (step, degree, length, velocity) with chord degrees,
    'A' for the note a semitone under the next chord's root."""
    for bar in bars:
        for step, degree, length, v in pattern:
            chord = chord_at(prog, bar, step)
            base = chord.bass_note(low)
            if degree == "A":
                nxt = chord_at(prog, bar + (1 if step + length >= 16 else 0), (step + length) % 16)
                note = nxt.bass_note(low) - 1
            else:
                note = chord.tone(degree, base)
            loop.note(bus, inst, bar, step, note, length, v * vel, 0.0, gate)


def arp(loop, bus, inst, prog, bars, order, center=72, rate=1, vel=0.7, gate=0.8, pan=0.0, accent=4):
    """Arpeggio stepping through `order` (indexes into the chord tones, which
    continue an octave up) every `rate` sixteenths."""
    k = 0
    for bar in bars:
        for step in range(0, 16, rate):
            tones = chord_at(prog, bar, step).voicing(center)
            ext = tones + [t + 12 for t in tones] + [t + 24 for t in tones]
            note = ext[order[k % len(order)] % len(ext)]
            v = vel * (1.0 if step % accent == 0 else 0.75)
            loop.note(bus, inst, bar, step, note, rate, v, pan, gate)
            k += 1


def power(loop, bus, inst, prog, bars, rhythm, low=40, pan=0.0, gate=0.9):
    """Root, fifth and octave, as a rhythm guitar plays them."""
    for bar in bars:
        for step, length, v in rhythm:
            root = chord_at(prog, bar, step).bass_note(low)
            for note in (root, root + 7, root + 12):
                loop.note(bus, inst, bar, step, note, length, v, pan, gate)
