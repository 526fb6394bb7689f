# The home screen's music: a relaxed, friendly 16-bar loop in F major at 92 BPM,
# electric piano, round bass, vibraphone then flute tune, soft swung drums.

from . import arrange, drums, dsp
from .instruments import preset
from .sequencer import Loop
from .theory import chords

# A sixteenth in samples at 44.1 kHz.
STEP = 7190

PROGRESSION = chords(
    "Fmaj7 Dm7 Gm7 C7 Fmaj7 Dm7 Bbmaj7 C7sus4 "
    "Bbmaj7 Am7 Gm7 C7 Am7 Dm7 Gm7 C7"
)

TUNE_A = (
    "r/2 C5/2 A4/2 C5/2 E5/6 D5/2 | C5/4 A4/4 r/4 F4/2 G4/2 | A4/2 Bb4/2 D5/4 F5/4 E5/2 D5/2 |"
    "E5/6 D5/2 C5/2 Bb4/2 G4/4 | r/2 C5/2 A4/2 C5/2 F5/6 E5/2 | D5/4 C5/4 A4/4 F4/4 |"
    "D5/2 F5/2 A5/4 G5/2 F5/2 D5/4 | G5/6 F5/6 r/4"
)
TUNE_B = (
    "r/4 F5/2 D5/2 Bb4/4 C5/2 D5/2 | E5/6 C5/2 A4/4 r/4 | r/4 G4/2 Bb4/2 D5/4 F5/4 |"
    "E5/6 D5/2 E5/4 G5/4 | A5/6 G5/2 E5/4 C5/4 | D5/6 E5/2 F5/4 A5/4 |"
    "G5/4 F5/4 D5/4 Bb4/4 | C5/6 D5/2 E5/4 r/4"
)


def render(sr):
    loop = Loop(sr, step=STEP, bars=16, seed=9201, swing=0.16)
    kit = drums.kit(sr, 9202, kick={"start": 120.0, "end": 50.0, "decay": 0.22, "click": 0.1, "punch": 1.2},
                    snare={"tone": 210.0, "decay": 0.12, "snap": 0.6, "bright": 4500.0})
    loop.bus("drums", -16.0, reverb=0.12)
    loop.bus("keys", -18.0, reverb=0.25)
    loop.bus("bass", -18.5)
    loop.bus("tune", -13.5, reverb=0.35)
    loop.bus("pad", -24.0, reverb=0.4)
    everything = range(16)

    comp_a = [(0, 6, 0.75), (6, 10, 0.6)]
    comp_b = [(0, 3, 0.7), (3, 5, 0.55), (10, 6, 0.62)]
    ep = preset("epiano")
    for bar in everything:
        arrange.comp(loop, "keys", ep, PROGRESSION, [bar], comp_a if bar % 2 == 0 else comp_b, center=66)

    walk = [(0, "R", 6, 0.9), (6, "5", 2, 0.6), (8, "8", 4, 0.75), (12, "5", 2, 0.6), (14, "A", 2, 0.7)]
    arrange.bass(loop, "bass", preset("round_bass"), PROGRESSION, everything, walk, low=34)

    arrange.melody(loop, "tune", preset("vibes"), TUNE_A, 0, gate=1.0)
    arrange.melody(loop, "tune", preset("flute"), TUNE_B, 8, gate=0.95, vel=0.9)
    arrange.comp(loop, "pad", preset("pad"), PROGRESSION, range(8, 16), [(0, 16, 0.7)], center=60, gate=1.0)

    loop.pattern("drums", kit["kick"], everything, "x.......x.o.....", vel=0.9)
    loop.pattern("drums", kit["rim"], everything, "....x.......x...", vel=0.5, pan=0.1)
    loop.pattern("drums", kit["snare"], range(8, 16), "....o.......o...", vel=0.45)
    loop.pattern("drums", kit["shaker"], everything, "xgogxgogxgogxgog", vel=0.3, pan=0.35)
    loop.pattern("drums", kit["hat"], range(8, 16), "o.g.o.g.o.g.o.g.", vel=0.25, pan=-0.3)
    loop.pattern("drums", kit["rim"], [15], "............gogo", vel=0.45, pan=-0.1)
    loop.pattern("drums", kit["ride"], [0, 8], "x...............", vel=0.2, pan=-0.4)

    ir = dsp.reverb_ir(sr, 2.2, rt60=1.8, seed=9203, damping=0.45)
    return loop.mixdown(ir, loudness_dbfs=-18.0)
