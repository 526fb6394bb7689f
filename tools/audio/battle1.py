# First quiz-battle loop: 24 bars of driving electro-pop in A minor at 140 BPM,
# four-on-the-floor kick pumping a supersaw, octave bass, arpeggios and a saw lead.

from . import arrange, drums, dsp
from .instruments import preset
from .sequencer import Loop
from .theory import chords

# A sixteenth in samples at 44.1 kHz.
STEP = 4725

PROGRESSION = chords(
    "Am F C G Am F C G "
    "F G Em Am F G E E "
    "Am F C G Dm F G E"
)

TUNE_A = (
    "A4/2 C5/2 E5/2 A5/4 G5/2 E5/2 C5/2 | F5/4 E5/2 C5/2 A4/6 r/2 | G4/2 C5/2 E5/2 G5/4 E5/2 C5/2 E5/2 |"
    "D5/6 B4/2 G4/4 r/2 E5/2 | A4/2 C5/2 E5/2 A5/4 B5/2 C6/4 | A5/4 G5/2 F5/2 E5/4 C5/4 |"
    "E5/2 G5/2 C6/4 B5/2 G5/2 E5/4 | D5/2 E5/2 G5/4 B5/6 r/2"
)
TUNE_B = (
    "C6/4 A5/4 F5/2 G5/2 A5/4 | B5/4 G5/4 D5/2 E5/2 G5/4 | B5/6 A5/2 G5/4 E5/4 | A5/8 r/4 E5/2 G5/2 |"
    "A5/4 C6/4 A5/2 G5/2 F5/4 | G5/4 B5/4 D6/4 C6/2 B5/2 | B5/6 G#5/2 E5/4 B4/4 | G#5/12 r/4"
)
TUNE_C = (
    "D5/2 F5/2 A5/4 F5/2 A5/2 D6/4 | C6/4 A5/4 F5/4 A5/4 | B5/4 D6/4 B5/2 G5/2 D5/4 |"
    "E5/2 G#5/2 B5/2 E6/2 D6/2 B5/2 G#5/2 E5/2"
)


def render(sr):
    loop = Loop(sr, step=STEP, bars=24, seed=1401)
    kit = drums.kit(sr, 1402, kick={"start": 170.0, "end": 46.0, "decay": 0.3, "punch": 2.0})
    loop.bus("kick", -14.0, reverb=0.02)
    loop.bus("drums", -19.0, reverb=0.12, lowpass=7000.0)
    loop.bus("bass", -16.0, duck=0.55)
    loop.bus("pad", -19.0, reverb=0.3, duck=0.75)
    loop.bus("arp", -22.0, reverb=0.3, duck=0.4)
    loop.bus("lead", -15.0, reverb=0.25)
    everything = range(24)
    a, b, c = range(0, 8), range(8, 16), range(16, 24)

    loop.pattern("kick", kit["kick"], everything, "x...x...x...x...", trigger=True, jitter=0)
    loop.pattern("drums", kit["clap"], everything, "....x.......x...", vel=0.8)
    loop.pattern("drums", kit["hat"], everything, "g.g.g.g.g.g.g.gg", vel=0.5, pan=0.25)
    loop.pattern("drums", kit["open"], list(a) + list(b) + [20, 21, 22, 23], "..o...o...o...o.", vel=0.45, pan=-0.2)
    loop.pattern("drums", kit["shaker"], list(b) + list(c), "gogxgogxgogxgogx", vel=0.35, pan=-0.4)
    loop.pattern("drums", kit["crash"], [0, 8, 16], "x...............", vel=0.5, pan=0.3)
    loop.pattern("drums", kit["snare"], [7, 15], "............goox", vel=0.7)
    loop.pattern("drums", kit["snare"], [22, 23], "x.g.o.g.x.o.x.o. gogoooooxxxxxxxX", vel=0.6)

    rolling = [(i * 2, "R" if i % 2 == 0 else "8", 2, 0.95 if i % 2 == 0 else 0.75) for i in range(8)]
    arrange.bass(loop, "bass", preset("bass"), PROGRESSION, everything, rolling, low=33, gate=0.7)

    saw = preset("supersaw")
    arrange.comp(loop, "pad", saw, PROGRESSION, a, [(0, 16, 0.7)], center=64, gate=1.0)
    arrange.comp(loop, "pad", saw, PROGRESSION, b, [(2, 2, 0.9), (6, 2, 0.8), (10, 2, 0.9), (14, 2, 0.8)],
                 center=66, gate=0.8)
    arrange.comp(loop, "pad", saw, PROGRESSION, c, [(0, 16, 0.75)], center=64, gate=1.0)

    pluck = preset("pluck")
    arrange.arp(loop, "arp", pluck, PROGRESSION, list(b) + list(c), [0, 1, 2, 3, 4, 3, 2, 1], center=69, pan=0.3)

    lead = preset("lead")
    arrange.melody(loop, "lead", lead, TUNE_A, 0)
    arrange.melody(loop, "lead", lead, TUNE_B, 8)
    arrange.melody(loop, "lead", pluck, "|".join(TUNE_A.split("|")[:4]), 16, vel=1.2, pan=-0.2)
    arrange.melody(loop, "lead", lead, TUNE_C, 20)

    ir = dsp.reverb_ir(sr, 2.0, rt60=1.5, seed=1403, damping=0.4)
    return loop.mixdown(ir, loudness_dbfs=-18.0)
