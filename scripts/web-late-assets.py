#!/usr/bin/env python3
"""Packs the assets the page fetches after start: every file under ASSETS that FIRST does not
list, one after another in OUT.data, with OUT.json naming [path, offset, size] of each.

The page writes each file as soon as its bytes are in, so the order is the order of arrival: the
avatars first (the home screen's header shows the player's own), then the rest smallest first, so that most screens are whole soon and the music comes last."""
import json
import os
import sys


def arrival_order(assets, rel):
    folder, name = os.path.split(rel)
    stem = os.path.splitext(name)[0]
    if folder == "avatars":
        return (0, int(stem) if stem.isdigit() else float("inf"), rel)
    return (1, os.path.getsize(os.path.join(assets, rel)), rel)


def main():
    assets, first_list, out = sys.argv[1:4]
    with open(first_list, encoding="utf-8") as f:
        first = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    files = []
    for root, _, names in os.walk(assets):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), assets).replace(os.sep, "/")
            if rel not in first and not name.startswith("."):
                files.append(rel)
    files.sort(key=lambda rel: arrival_order(assets, rel))
    manifest, offset = [], 0
    with open(out + ".data", "wb") as data:
        for rel in files:
            with open(os.path.join(assets, rel), "rb") as f:
                blob = f.read()
            data.write(blob)
            manifest.append([rel, offset, len(blob)])
            offset += len(blob)
    with open(out + ".json", "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, separators=(",", ":"))
    missing = sorted(p for p in first if not os.path.isfile(os.path.join(assets, p)))
    if missing:
        sys.exit("web-late-assets: listed first but missing: " + ", ".join(missing))


if __name__ == "__main__":
    main()
