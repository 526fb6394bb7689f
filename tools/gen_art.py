#!/usr/bin/python3
# Draws every picture the game loads (ui/, avatars/, emojis/) into assets/, from code alone:
# fixed seeds and no time stamps, so running it again gives byte-identical PNG files.
"""Usage: tools/gen_art.py [--check] [--only PREFIX] [--sheet FILE]

Needs assets/fonts (tools/build_fonts.py) for the lettering.
  --check        draw into memory and fail when a committed file differs or is missing
  --only PREFIX  draw only the pictures whose path starts with PREFIX (e.g. ui/option)
  --sheet FILE   also write a contact sheet of the drawn pictures to FILE (for looking, not for assets)
"""
import argparse
import io
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from art import avatars, emojis, ui_home, ui_play, ui_screens  # noqa: E402
from art.canvas import save_png  # noqa: E402
from art.sheet import contact_sheet  # noqa: E402

ASSETS = pathlib.Path(__file__).resolve().parent.parent / "assets"


def registry():
    images = {}
    for module in (ui_home, ui_play, ui_screens, emojis, avatars):
        for name, fn in module.IMAGES.items():
            if name in images:
                raise SystemExit(f"{name} is drawn twice")
            images[name] = fn
    return images


# Pictures meant to run off the edges of the screen; every other one must fade out before its
# border, or part of it has been cut off.
EDGE_TO_EDGE = {"ui/bg.png", "ui/top_bar.png", "avatars/all_sheet.png"}


def cut_off(img):
    if img.mode != "RGBA":
        return "has no alpha channel"
    a = img.getchannel("A")
    w, h = img.size
    for side, box in (("top", (0, 0, w, 1)), ("bottom", (0, h - 1, w, h)), ("left", (0, 0, 1, h)), ("right", (w - 1, 0, w, h))):
        if a.crop(box).getextrema()[1] > 8:
            return f"touches its {side} edge"
    return None


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=False, compress_level=9)
    return buf.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--only", default="")
    ap.add_argument("--sheet")
    args = ap.parse_args()

    drawn = {}
    stale = []
    for name, fn in registry().items():
        if not name.startswith(args.only):
            continue
        img = fn()
        drawn[name] = img
        problem = None if name in EDGE_TO_EDGE else cut_off(img)
        if problem:
            raise SystemExit(f"{name} {problem}")
        path = ASSETS / name
        if args.check:
            if not path.is_file() or path.read_bytes() != png_bytes(img):
                stale.append(name)
        else:
            save_png(img, path)
    if args.sheet:
        contact_sheet(drawn).save(args.sheet)
    if stale:
        raise SystemExit("out of date: " + ", ".join(stale))
    print(f"{len(drawn)} pictures {'checked' if args.check else 'written'}")


if __name__ == "__main__":
    main()
