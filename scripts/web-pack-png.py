#!/usr/bin/python3
"""Gives the web build smaller PNG files with the same pixels: ASSETS copied into OUT, each PNG
recompressed by optipng, kept only when it decodes to exactly the pixels of the original; the
files that LEFT_OUT lists (one a line, # comments) are not copied.

  web-pack-png.py ASSETS LEFT_OUT OUT

OUT is kept between builds: a file is done again only when its source has changed (its size and
time, written beside it in OUT/.sources.json). Other files are copied as they are."""
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from PIL import Image


def same_pixels(a, b):
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.convert("RGBA").tobytes() == y.convert("RGBA").tobytes()


def pack_png(src, dst):
    """Writes dst from src; says whether the packed form was kept."""
    trial = dst + ".trial"
    if os.path.exists(trial):
        os.remove(trial)
    subprocess.run(["optipng", "-quiet", "-o2", "-out", trial, src], check=True)
    kept = os.path.getsize(trial) < os.path.getsize(src) and same_pixels(src, trial)
    if kept:
        os.replace(trial, dst)
    else:
        os.remove(trial)
        shutil.copyfile(src, dst)
    return kept


def listed(path):
    with open(path, encoding="utf-8") as f:
        return {p for p in (line.split("#", 1)[0].strip() for line in f) if p}


def main():
    assets, left_out_list, out = sys.argv[1:4]
    left_out = listed(left_out_list)
    stale = sorted(p for p in left_out if not os.path.isfile(os.path.join(assets, p)))
    if stale:
        sys.exit("web-pack-png: left out but not in the assets: " + ", ".join(stale))
    ledger_path = os.path.join(out, ".sources.json")
    try:
        with open(ledger_path, encoding="utf-8") as f:
            ledger = json.load(f)
    except (OSError, ValueError):
        ledger = {}
    wanted, pngs = {}, []
    for root, _, names in os.walk(assets):
        for name in names:
            src = os.path.join(root, name)
            rel = os.path.relpath(src, assets).replace(os.sep, "/")
            if name.startswith(".") or rel in left_out:
                continue
            st = os.stat(src)
            wanted[rel] = [st.st_size, st.st_mtime_ns]
            dst = os.path.join(out, rel)
            if ledger.get(rel) == wanted[rel] and os.path.exists(dst):
                continue
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if name.endswith(".png"):
                pngs.append((src, dst))
            else:
                shutil.copyfile(src, dst)
    with ThreadPoolExecutor(int(os.environ.get("CHIDON_WEB_JOBS", "4"))) as pool:
        kept = sum(pool.map(lambda job: pack_png(*job), pngs))
    # Files gone from the assets leave the copy too.
    for rel in set(ledger) - set(wanted):
        path = os.path.join(out, rel)
        if os.path.exists(path):
            os.remove(path)
    with open(ledger_path, "w", encoding="utf-8") as f:
        json.dump(wanted, f)
    if pngs:
        print("web-pack-png: %d of %d changed PNG files recompressed" % (kept, len(pngs)),
              file=sys.stderr)


if __name__ == "__main__":
    main()
