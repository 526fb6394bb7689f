# Third quiz-battle loop: 24 bars of tense, cinematic drive in D minor at 128 BPM,
# staccato string ostinato, taiko and half-time drums, bell and brass themes.

from . import arrange, drums, dsp
from .instruments import preset
from .sequencer import Loop
from .theory import chords

# A sixteenth in samples at 44.1 kHz.
STEP = 5168

PROGRESSION = chords(
    "Dm Dm Bb Bb Gm Gm A A "
    "Dm Bb Gm A Dm Bb Gm7 A7 "
    "Bb C Dm Dm Bb C A A"
)

TUNE_A = (
    "D5/4 F5/4 A5/8 | G5/4 F5/4 E5/4 F5/4 | D5/4 F5/4 Bb5/8 | A5/4 G5/4 F5/4 D5/4 |"
    "G5/4 Bb5/4 D6/8 | C6/4 Bb5/4 A5/4 G5/4 | A5/4 C#6/4 E6/8 | C#6/4 A5/4 E5/4 C#5/4"
)
TUNE_B = (
    "F5/2 E5/2 F5/2 A5/2 D6/8 | D6/2 C6/2 Bb5/2 A5/2 F5/8 | G5/2 A5/2 Bb5/2 D6/2 G5/8 | F5/4 E5/4 C#5/4 A4/4 |"
    "A5/2 F5/2 A5/2 D6/2 F6/8 | D6/2 Bb5/2 D6/2 F6/2 E6/8 | D6/4 Bb5/4 G5/4 F5/4 | E5/4 G5/4 C#6/4 E6/4"
)
TUNE_C = "F5/6 D5/2 F5/4 Bb5/4 | C6/6 Bb5/2 G5/4 E5/4 | A5/8 C#6/4 E6/4 | G6/4 F6/4 E6/4 C#6/4"


def render(sr):
    loop = Loop(sr, step=STEP, bars=24, seed=1601)
    kit = drums.kit(sr, 1602, kick={"start": 120.0, "end": 42.0, "decay": 0.4, "punch": 2.2},
                    snare={"tone": 160.0, "decay": 0.25, "snap": 1.1, "bright": 5000.0})
    loop.bus("drums", -14.0, reverb=0.25, lowpass=7000.0)
    loop.bus("strings", -18.0, reverb=0.25, duck=0.25)
    loop.bus("bass", -17.0, duck=0.35)
    loop.bus("pad", -24.0, reverb=0.4, duck=0.3)
    loop.bus("lead", -18.0, reverb=0.35)
    loop.bus("brass", -17.0, reverb=0.3)
    everything = range(24)
    a, b, c = range(0, 8), range(8, 16), range(16, 24)

    loop.pattern("drums", kit["kick"], everything, "x.......x.x..... x.......x.....x.", trigger=True, jitter=0)
    loop.pattern("drums", kit["snare"], [bar for bar in everything if bar not in (7, 15, 23)], "....x.......x...", vel=0.85)
    loop.pattern("drums", kit["snare"], [7, 15], "....x.......xgox", vel=0.85)
    loop.pattern("drums", kit["taiko"], everything, "x.....x...x.....", vel=0.8)
    loop.pattern("drums", kit["taiko_hi"], list(b) + list(c), "....x.......x.x.  ....x..x....xxxx", vel=0.6, pan=0.2)
    loop.pattern("drums", kit["hat"], everything, "xgogxgogxgogxgog", vel=0.35, pan=-0.3)
    loop.pattern("drums", kit["crash"], [0, 8, 16, 20], "x...............", vel=0.5, pan=-0.3)
    loop.pattern("drums", kit["tom_lo"], [23], "........x.x.xxxx", vel=0.8, pan=-0.2)
    loop.pattern("drums", kit["tom_mid"], [23], "............o.o.", vel=0.7, pan=0.2)

    ostinato = [0, 2, 1, 2, 0, 2, 1, 3]
    arrange.arp(loop, "strings", preset("strings"), PROGRESSION, everything, ostinato, center=57, gate=0.6)
    pulse = [(i * 2, "R", 2, 0.9 if i % 4 == 0 else 0.7) for i in range(8)]
    arrange.bass(loop, "bass", preset("bass"), PROGRESSION, everything, pulse, low=33, gate=0.6)
    arrange.comp(loop, "pad", preset("pad"), PROGRESSION, everything, [(0, 16, 0.7)], center=62, gate=1.0)

    arrange.melody(loop, "lead", preset("bell"), TUNE_A, 0)
    brass = preset("brass")
    arrange.melody(loop, "brass", brass, TUNE_B, 8, transpose=-12)
    arrange.melody(loop, "lead", preset("bell"), TUNE_B, 8, vel=0.6)
    hits = [(0, 3, 0.95), (3, 3, 0.85), (6, 2, 0.9)]
    arrange.comp(loop, "brass", brass, PROGRESSION, range(16, 20), hits, center=55, gate=0.8)
    arrange.melody(loop, "brass", brass, TUNE_C, 20, transpose=-12)
    arrange.melody(loop, "lead", preset("bell"), TUNE_C, 20, vel=0.8)

    ir = dsp.reverb_ir(sr, 2.6, rt60=2.2, seed=1603, damping=0.45)
    return loop.mixdown(ir, loudness_dbfs=-18.0)
