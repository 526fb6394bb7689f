#!/usr/bin/python3
# Renders every sound effect, voice and music loop of the game into assets/sounds/.
# Seeded synthesis and fixed encoder options: two runs give byte-identical files.
"""Generates Chidon's sounds.

Usage:
  /usr/bin/python3 tools/gen_sounds.py [--out DIR] [--only NAME ...] [--quiet]

NAME is a path under the output folder, for example battle1.mp3 or
emojis/vemo_cry.mp3. Needs the Debian packages in tools/packages.txt
(python3-numpy, lame, sox, libsox-fmt-mp3).

Check that SDL_mixer loads every file (effects as chunks, loops as music):
  cc -O2 -o /tmp/check_sounds tools/check_sounds.c $(pkg-config --cflags --libs SDL2_mixer) &&
  SDL_AUDIODRIVER=dummy /tmp/check_sounds assets/sounds
"""

import argparse
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from audio import battle1, battle2, battle3, battle4, dsp, effects, jingles, lobby, output, voices  # noqa: E402

SR = 44100
EFFECT_RATE = 22050  # the WAV effects: short, and nothing in them needs more

MUSIC = {"lobby2.mp3": lobby, "battle1.mp3": battle1, "battle2.mp3": battle2,
         "battle3.mp3": battle3, "battle4.mp3": battle4}
MUSIC_KBPS = 112

WAV_EFFECTS = {"correct.wav": effects.correct_answer, "wrong.wav": effects.wrong_answer,
               "incorrect.wav": effects.no_money, "tick.wav": effects.tick,
               "swipe.wav": effects.swipe, "searching.wav": effects.searching}
MP3_EFFECTS = {"button3.mp3": effects.button, "money.mp3": effects.coins, "correct.mp3": effects.accepted}
JINGLES = {"victory.mp3": jingles.victory, "lose.mp3": jingles.lose, "letsplay.mp3": jingles.lets_play}
EFFECT_KBPS = 96
JINGLE_KBPS = 128


def _rng(name):
    # One fixed stream per file, so adding a sound never changes another.
    return np.random.default_rng([ord(c) for c in name])


def render(name):
    """(signal, rate, writer) for one output file name."""
    if name in MUSIC:
        return MUSIC[name].render(SR), SR, lambda p, x, sr: output.write_loop_mp3(p, x, sr, MUSIC_KBPS)
    if name in WAV_EFFECTS:
        x = output.downsample2(WAV_EFFECTS[name](SR, _rng(name)), SR)
        return output.finish_effect(x, EFFECT_RATE), EFFECT_RATE, output.write_wav
    if name in MP3_EFFECTS:
        x = output.finish_effect(MP3_EFFECTS[name](SR, _rng(name)), SR)
        return x, SR, lambda p, x, sr: output.write_mp3(p, x, sr, EFFECT_KBPS)
    if name in JINGLES:
        x = output.finish_effect(JINGLES[name](SR), SR)
        return x, SR, lambda p, x, sr: output.write_mp3(p, x, sr, JINGLE_KBPS)
    emoji = name[len("emojis/vemo_") : -len(".mp3")]
    x = output.finish_effect(voices.EMOJIS[emoji](SR), SR)
    return x, SR, lambda p, x, sr: output.write_mp3(p, x, sr, EFFECT_KBPS)


def all_names():
    names = list(MP3_EFFECTS) + list(WAV_EFFECTS) + list(JINGLES) + list(MUSIC)
    return names + [f"emojis/vemo_{e}.mp3" for e in voices.EMOJIS]


def describe(path, name, x, sr):
    """One line per file: size, duration, levels, and for loops how the seam
    compares with the other bar lines (tools/check_sounds.c checks it decoded)."""
    info = subprocess.run(["sox", "--i", "-D", path], check=True, capture_output=True, text=True)
    line = (f"{name:24s} {os.path.getsize(path) / 1024:7.1f} KiB {float(info.stdout):6.2f} s"
            f"  peak {dsp.peak_db(x):5.1f} dBFS  loudness {dsp.loudness_db(x, sr):5.1f} dB")
    if name in MUSIC:
        jump, lines, p999 = output.seam(x, 16 * MUSIC[name].STEP)
        line += f"\n{'':24s} seam jump {jump:.0f}, bar lines up to {lines:.0f}, 99.9% of steps up to {p999:.0f}"
    return line



def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(here, "..", "assets", "sounds"))
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    names = args.only or all_names()
    unknown = sorted(set(names) - set(all_names()))
    if unknown:
        parser.error(f"unknown sounds: {' '.join(unknown)}")
    for name in names:
        x, sr, write = render(name)
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, x, sr)
        if not args.quiet:
            print(describe(path, name, x, sr), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
