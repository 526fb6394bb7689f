# The closing jingles of the results screen: a victory fanfare, a sad-trombone
# "you lost" and an upbeat "let's play again". Stereo, a few seconds each.

from . import arrange, drums, dsp
from .instruments import Subtractive, preset
from .sequencer import Loop
from .theory import chords


def victory(sr):
    loop = Loop(sr, step=5000, bars=2, seed=2101, circular=False, tail=1.2)
    kit = drums.kit(sr, 2102, snare={"decay": 0.1})
    loop.bus("brass", -14.0, reverb=0.3)
    loop.bus("bells", -20.0, reverb=0.35)
    loop.bus("pad", -20.0, reverb=0.4)
    loop.bus("drums", -16.0, reverb=0.2)
    brass = preset("brass")
    tune = "G4/1 C5/1 E5/1 G5/3 E5/2 G5/8 | -/16"
    arrange.melody(loop, "brass", brass, tune, 0, gate=0.95)
    arrange.melody(loop, "brass", brass, "E4/1 G4/1 C5/1 E5/3 C5/2 E5/8 | -/16", 0, gate=0.95, vel=0.8)
    final = chords("C C")
    arrange.comp(loop, "brass", brass, final, [0], [(8, 24, 0.85)], center=55, gate=0.95)
    arrange.comp(loop, "pad", preset("pad"), final, [0], [(8, 24, 0.8)], center=64, gate=1.0)
    arrange.melody(loop, "bells", preset("bell"), "r/8 C6/1 E6/1 G6/1 C7/1 E7/1 G7/1 C8/2 | r/16", 0, vel=0.7)
    loop.pattern("drums", kit["snare"], [0], "xxxxxx..........", vel=0.5)
    loop.pattern("drums", kit["kick"], [0], "......x.x.......", vel=1.0, jitter=0)
    loop.pattern("drums", kit["crash"], [0], "........x.......", vel=0.9)
    loop.pattern("drums", kit["taiko"], [0], "........x.......", vel=0.8)
    ir = dsp.reverb_ir(sr, 1.8, rt60=1.5, seed=2103)
    return loop.mixdown(ir, peak_dbfs=-1.0)


def lose(sr):
    loop = Loop(sr, step=5000, bars=2, seed=2201, circular=False, tail=0.6)
    loop.bus("horn", -14.0, reverb=0.25)
    loop.bus("bass", -20.0)
    # A muted trombone: a dark saw whose filter opens and closes on every note.
    horn = Subtractive(
        oscs=(("saw", 1.0, 0, 0.0, 0.5), ("square", 0.3, 0, 4.0, 0.5)),
        amp=(0.03, 0.3, 0.85, 0.15), filt=(350.0, 1400.0, 0.08, 0.25, 0.3, 0.15),
        keytrack=0.3, vibrato=(6.0, 35.0, 0.35), pitch_env=(0.5, 0.05), gain=0.6)
    arrange.melody(loop, "horn", horn, "D4/4 C#4/4 C4/4 B3/4 | -/10 r/6", 0, gate=0.9)
    arrange.melody(loop, "bass", preset("round_bass"), "G2/4 F#2/4 F2/4 E2/4 | -/8 r/8", 0, gate=0.9)
    ir = dsp.reverb_ir(sr, 1.4, rt60=1.0, seed=2202)
    return loop.mixdown(ir, peak_dbfs=-1.0)


def lets_play(sr):
    loop = Loop(sr, step=4410, bars=2, seed=2301, circular=False, tail=0.8)
    kit = drums.kit(sr, 2302)
    loop.bus("lead", -15.0, reverb=0.2)
    loop.bus("keys", -19.0, reverb=0.2)
    loop.bus("bass", -18.0)
    loop.bus("drums", -16.0, reverb=0.1)
    prog = chords("G,C D,G")
    arrange.melody(loop, "lead", preset("square_lead"),
                   "D5/2 G5/2 B5/2 A5/2 G5/2 E5/2 G5/4 | D6/2 B5/2 C6/2 D6/2 G6/8", 0)
    arrange.comp(loop, "keys", preset("clav"), prog, [0, 1], [(0, 2, 0.8), (2, 2, 0.6), (4, 2, 0.8), (6, 2, 0.6),
                                                            (8, 2, 0.8), (10, 2, 0.6), (12, 2, 0.8), (14, 2, 0.6)],
                 center=64)
    arrange.comp(loop, "keys", preset("supersaw"), chords("G G"), [1], [(8, 8, 0.8)], center=64)
    bounce = [(0, "R", 2, 0.9), (2, "8", 2, 0.7), (4, "R", 2, 0.8), (6, "8", 2, 0.7)]
    arrange.bass(loop, "bass", preset("bass"), prog, [0, 1], bounce + [(s + 8, d, l, v) for s, d, l, v in bounce], low=31)
    loop.pattern("drums", kit["kick"], [0, 1], "x...x...x...x...", jitter=0)
    loop.pattern("drums", kit["clap"], [0, 1], "....x.......x...", vel=0.8)
    loop.pattern("drums", kit["hat"], [0, 1], "x.x.x.x.x.x.x.x.", vel=0.5)
    loop.pattern("drums", kit["snare"], [1], "....x...xxxx....", vel=0.6)
    loop.pattern("drums", kit["crash"], [1], "........x.......", vel=0.8)
    ir = dsp.reverb_ir(sr, 1.4, rt60=1.0, seed=2303)
    return loop.mixdown(ir, peak_dbfs=-1.0)
