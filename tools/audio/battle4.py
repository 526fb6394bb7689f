# Fourth quiz-battle loop: 16 bars of game-show funk in E dorian at 120 BPM,
# slap-style bass, clavinet stabs, synth brass answers and a bright square lead.

from . import arrange, drums, dsp
from .instruments import preset
from .sequencer import Loop
from .theory import chords

# A sixteenth in samples at 44.1 kHz.
STEP = 5512

PROGRESSION = chords(
    "Em7 A7 Em7 A7 Em7 A7 Cmaj7 B7 "
    "Cmaj7 D7 Bm7 Em7 Cmaj7 D7 Am7 B7"
)

TUNE_A = (
    "B4/2 D5/2 E5/2 G5/2 r/2 E5/2 G5/2 A5/2 | B5/3 A5/3 G5/2 E5/4 r/4 |"
    "B4/2 D5/2 E5/2 G5/2 r/2 B5/2 A5/2 G5/2 | E5/2 F#5/2 G5/2 A5/2 C#6/4 r/4 |"
    "D6/4 B5/2 G5/2 r/2 E5/2 G5/2 B5/2 | A5/6 G5/2 E5/4 r/4 |"
    "E5/2 G5/2 B5/2 C6/2 r/2 B5/2 G5/4 | F#5/4 A5/2 B5/2 D#6/6 r/2"
)
TUNE_B = (
    "E6/6 D6/2 B5/4 r/4 | A5/6 C6/2 A5/4 r/4 | D6/6 B5/2 F#5/4 r/4 | G5/4 F#5/2 E5/2 D5/4 E5/4 |"
    "E6/6 D6/2 B5/4 G5/4 | D6/2 C6/2 A5/2 F#5/2 A5/8 | C6/4 B5/4 A5/4 G5/4 | F#5/2 G5/2 A5/2 B5/2 D#6/4 r/4"
)


def render(sr):
    loop = Loop(sr, step=STEP, bars=16, seed=1701, swing=0.08)
    kit = drums.kit(sr, 1702, kick={"start": 150.0, "end": 50.0, "decay": 0.25, "click": 0.4, "punch": 1.8},
                    snare={"tone": 200.0, "decay": 0.14, "snap": 1.0, "bright": 8000.0})
    loop.bus("drums", -14.0, reverb=0.12, lowpass=7000.0)
    loop.bus("bass", -15.0)
    loop.bus("clav", -20.0, reverb=0.15)
    loop.bus("brass", -18.0, reverb=0.3)
    loop.bus("pad", -26.0, reverb=0.4)
    loop.bus("lead", -15.0, reverb=0.25)
    everything = range(16)
    a, b = range(0, 8), range(8, 16)
    fills = [7, 15]
    plain = [bar for bar in everything if bar not in fills]

    loop.pattern("drums", kit["kick"], everything, "x..x..x...x..... x..x..x...x..x..", vel=0.95, jitter=0)
    loop.pattern("drums", kit["snare"], plain, "....x..g.g..x..g", vel=0.85)
    loop.pattern("drums", kit["snare"], fills, "....x..g.g..xoxx", vel=0.85)
    loop.pattern("drums", kit["hat"], everything, "xgxgxgxgxgxgxg.g", vel=0.45, pan=0.3)
    loop.pattern("drums", kit["open"], everything, "..............o.", vel=0.4, pan=0.3)
    loop.pattern("drums", kit["tambourine"], everything, "....x.......x...", vel=0.5, pan=-0.4)
    loop.pattern("drums", kit["crash"], [0, 8], "x...............", vel=0.45, pan=-0.3)

    slap = [(0, "R", 2, 1.0), (3, "8", 1, 0.75), (4, "R", 1, 0.6), (6, "R", 1, 0.85), (7, "7", 1, 0.65),
            (8, "8", 2, 0.9), (10, "5", 1, 0.65), (11, "R", 1, 0.75), (13, "7", 1, 0.65), (14, "5", 1, 0.7),
            (15, "A", 1, 0.75)]
    arrange.bass(loop, "bass", preset("funk_bass"), PROGRESSION, everything, slap, low=28, gate=0.75)

    stabs = [(0, 1, 0.9), (3, 1, 0.7), (4, 1, 0.6), (6, 1, 0.85), (7, 1, 0.6), (10, 1, 0.8),
             (12, 1, 0.6), (14, 1, 0.85), (15, 1, 0.6)]
    arrange.comp(loop, "clav", preset("clav"), PROGRESSION, everything, stabs, center=64, gate=0.7, pan=-0.25)

    brass = preset("brass")
    answers = [(6, 2, 0.9), (12, 3, 1.0)]
    arrange.comp(loop, "brass", brass, PROGRESSION, list(b) + [6, 7], answers, center=67, gate=0.85, pan=0.2)
    arrange.comp(loop, "pad", preset("pad"), PROGRESSION, b, [(0, 16, 0.7)], center=60, gate=1.0)

    lead = preset("square_lead")
    arrange.melody(loop, "lead", lead, TUNE_A, 0)
    arrange.melody(loop, "lead", lead, TUNE_B, 8)

    ir = dsp.reverb_ir(sr, 1.6, rt60=1.1, seed=1703, damping=0.5)
    return loop.mixdown(ir, loudness_dbfs=-18.0)
