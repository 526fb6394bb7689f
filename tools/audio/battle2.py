# Second quiz-battle loop: 24 bars of rock in E minor at 150 BPM, double-tracked
# distorted power chords, driving bass, rock kit with tom fills and a screaming lead.

from . import arrange, drums, dsp
from .instruments import preset
from .sequencer import Loop
from .theory import chords

# A sixteenth in samples at 44.1 kHz.
STEP = 4410

PROGRESSION = chords(
    "Em C G D Em C Am B7 "
    "C D Bm Em C D B7 B7 "
    "Em G A C Em G C,D B7"
)

TUNE_A = (
    "E5/4 G5/4 B5/6 A5/2 | G5/2 A5/2 G5/4 E5/4 r/4 | D5/4 G5/4 B5/4 D6/4 | C6/6 B5/2 A5/4 F#5/4 |"
    "E5/4 G5/4 B5/6 E6/2 | D6/4 C6/4 B5/2 A5/2 G5/4 | A5/4 C6/4 E6/4 D6/2 C6/2 | B5/6 A5/2 F#5/4 D#5/4"
)
TUNE_B = (
    "E5/2 G5/2 E5/2 G5/2 C6/8 | D6/2 C6/2 B5/2 A5/2 F#5/8 | B5/2 A5/2 B5/2 D6/2 F#5/8 | G5/6 F#5/2 E5/8 |"
    "E5/2 G5/2 C6/4 B5/2 C6/2 E6/4 | D6/4 A5/4 F#5/4 A5/4 | F#5/4 A5/4 B5/4 D#6/4 | B5/12 r/4"
)
RIFF = "E5/3 E5/3 G5/2 E5/2 A5/2 G5/4 | D5/3 D5/3 G5/2 D5/2 B5/2 A5/4 | E5/3 E5/3 A5/2 E5/2 C#6/2 B5/4 | C6/6 B5/2 G5/4 E5/4"
TUNE_C = (
    RIFF.split("|")[0] + "|" + RIFF.split("|")[1]
    + "| E5/2 G5/2 C6/4 F#5/2 A5/2 D6/4 | D#6/4 B5/4 A5/2 F#5/2 D#5/4"
)

FILL = {"tom_hi": "........xo......", "tom_mid": "..........xo....", "tom_lo": "............xoxo"}


def render(sr):
    loop = Loop(sr, step=STEP, bars=24, seed=1501)
    kit = drums.kit(sr, 1502, kick={"start": 140.0, "end": 55.0, "decay": 0.2, "click": 0.6, "punch": 2.5},
                    snare={"tone": 180.0, "decay": 0.2, "snap": 1.2})
    loop.bus("drums", -13.0, reverb=0.15, lowpass=7000.0)
    loop.bus("guitar", -16.0, reverb=0.1)
    loop.bus("bass", -16.0)
    loop.bus("lead", -16.0, reverb=0.3)
    loop.bus("organ", -26.0, reverb=0.3)
    everything = range(24)
    fills = [7, 15, 23]
    a, b, c = range(0, 8), range(8, 16), range(16, 24)
    plain = [bar for bar in everything if bar not in fills]

    loop.pattern("drums", kit["kick"], plain, "x.....x.x.......  x.....x.x..x....", vel=0.95, jitter=0)
    loop.pattern("drums", kit["kick"], fills, "x.....x.........", vel=0.95, jitter=0)
    loop.pattern("drums", kit["snare"], plain, "....x.......x...", vel=0.9)
    loop.pattern("drums", kit["snare"], fills, "....x...........", vel=0.9)
    for name, cells in FILL.items():
        loop.pattern("drums", kit[name], fills, cells, vel=0.85, pan={"tom_hi": 0.3, "tom_mid": 0.0, "tom_lo": -0.3}[name])
    loop.pattern("drums", kit["hat"], [bar for bar in plain if bar not in b], "x.o.x.o.x.o.x.o.", vel=0.6, pan=0.3)
    loop.pattern("drums", kit["ride"], [bar for bar in b if bar not in fills], "x.o.x.o.x.o.x.o.", vel=0.35, pan=-0.35)
    loop.pattern("drums", kit["crash"], [0, 8, 16], "x...............", vel=0.6, pan=0.35)
    loop.pattern("drums", kit["crash"], [4, 12, 20], "x...............", vel=0.4, pan=-0.35)

    guitar = preset("guitar")
    chug = [(i * 2, 2, 0.95 if i in (0, 3) else 0.7) for i in range(8)]
    strum = [(0, 6, 0.95), (6, 6, 0.85), (12, 4, 0.85)]
    sync = [(0, 3, 0.95), (3, 3, 0.85), (6, 2, 0.8), (8, 3, 0.95), (11, 3, 0.85), (14, 2, 0.8)]
    for pan, gate in ((-0.7, 0.55), (0.7, 0.6)):
        arrange.power(loop, "guitar", guitar, PROGRESSION, a, chug, pan=pan, gate=gate)
        arrange.power(loop, "guitar", guitar, PROGRESSION, b, strum, pan=pan, gate=0.95)
        arrange.power(loop, "guitar", guitar, PROGRESSION, c, sync, pan=pan, gate=0.8)

    eighths = [(i * 2, "R", 2, 0.95 if i % 2 == 0 else 0.8) for i in range(8)]
    arrange.bass(loop, "bass", preset("bass"), PROGRESSION, everything, eighths, low=28, gate=0.8)

    arrange.comp(loop, "organ", preset("pad"), PROGRESSION, b, [(0, 16, 0.8)], center=67, gate=1.0)

    lead = preset("rock_lead")
    arrange.melody(loop, "lead", lead, TUNE_A, 0)
    arrange.melody(loop, "lead", lead, TUNE_B, 8)
    arrange.melody(loop, "lead", lead, RIFF, 16, transpose=-12, vel=1.1)
    arrange.melody(loop, "lead", lead, TUNE_C, 20)

    ir = dsp.reverb_ir(sr, 1.8, rt60=1.2, seed=1503, damping=0.5)
    return loop.mixdown(ir, loudness_dbfs=-18.0)
