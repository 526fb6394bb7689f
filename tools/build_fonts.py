#!/usr/bin/python3
# Builds the game's three font files by merging Noto Sans Hebrew with Noto Sans (Latin, digits,
# punctuation) per weight, so one file draws a Hebrew line with numbers and English names in it.
"""Usage: tools/build_fonts.py [--check]

Writes assets/fonts/OpenSansHebrew-{Regular,Bold,ExtraBold}.ttf, LICENSE-OFL.txt and NOTICE.txt.
The output depends only on the installed fonts-noto-core files: timestamps are fixed, hinting
(whose programs cannot be merged across two fonts) is dropped, and tables are written in a fixed
order, so a rebuild from the same package is byte-identical. --check builds into memory and fails
when the committed files differ.
"""

import hashlib
import io
import pathlib
import sys

from fontTools import subset
from fontTools.merge import Merger, Options as MergeOptions
from fontTools.misc.timeTools import epoch_diff
from fontTools.ttLib import TTFont

NOTO_DIR = pathlib.Path("/usr/share/fonts/truetype/noto")
ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "assets" / "fonts"
DEBIAN_COPYRIGHT = pathlib.Path("/usr/share/doc/fonts-noto-core/copyright")

# 2024-01-01T00:00:00Z: the fonts carry this instead of the build time.
SOURCE_DATE_EPOCH = 1704067200

FAMILY = "Chidon Sans"
VERSION = "1.000"
VENDOR = "CHDN"

# (file style, source style, usWeightClass)
WEIGHTS = [
    ("Regular", "Regular", 400),
    ("Bold", "Bold", 700),
    ("ExtraBold", "ExtraBold", 800),
]


def cp_range(first, last):
    return list(range(first, last + 1))


LATIN_CODEPOINTS = sorted(
    set(
        cp_range(0x20, 0x7E)
        + cp_range(0xA0, 0xFF)
        + [0x152, 0x153, 0x2C6, 0x2DC]
        + cp_range(0x2010, 0x2027)
        + [0x2030, 0x2039, 0x203A, 0x2044, 0x20AA, 0x20AC, 0x2122, 0x2212]
    )
)
HEBREW_CODEPOINTS = sorted(
    set(cp_range(0x591, 0x5F4) + cp_range(0xFB1D, 0xFB4F) + cp_range(0x200C, 0x200F) + [0x25CC])
    - set(LATIN_CODEPOINTS)
)

# What the game's texts need; the build fails when any of it is missing.
REQUIRED = (
    cp_range(0x5D0, 0x5EA)  # alef..tav, final forms included
    + [0x5BE, 0x5F3, 0x5F4]  # maqaf, geresh, gershayim
    + cp_range(0x41, 0x5A)
    + cp_range(0x61, 0x7A)
    + cp_range(0x30, 0x39)
    + [ord(c) for c in " #:/+-.,?!\"'()~%*&@_;<>=[]"]
    + [0x200E, 0x200F, 0x20AA]
)


def subset_font(path, codepoints):
    font = TTFont(path, recalcTimestamp=False)
    opts = subset.Options()
    opts.layout_features = ["*"]
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.hinting = False
    opts.drop_tables += ["DSIG", "gasp"]
    opts.notdef_outline = True
    opts.glyph_names = True
    opts.recalc_timestamp = False
    sub = subset.Subsetter(options=opts)
    sub.populate(unicodes=codepoints)
    sub.subset(font)
    return font


def reload(font):
    """Round-trips a font through bytes so the merger sees plain compiled tables."""
    buf = io.BytesIO()
    font.recalcTimestamp = False
    font.save(buf, reorderTables=True)
    buf.seek(0)
    return TTFont(buf, recalcTimestamp=False)


def set_names(font, style, weight_class, copyrights):
    name = font["name"]
    name.names = []
    is_ribbi = style in ("Regular", "Bold")
    legacy_family = FAMILY if is_ribbi else f"{FAMILY} {style}"
    legacy_style = style if is_ribbi else "Regular"
    ps_name = f"{FAMILY.replace(' ', '')}-{style}"
    records = {
        0: " ".join(copyrights),
        1: legacy_family,
        2: legacy_style,
        3: f"{VERSION};{VENDOR};{ps_name}",
        4: f"{FAMILY} {style}",
        5: f"Version {VERSION}; merged from Noto Sans Hebrew and Noto Sans",
        6: ps_name,
        13: "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        14: "https://openfontlicense.org",
    }
    if not is_ribbi:
        records[16] = FAMILY
        records[17] = style
    for name_id, text in sorted(records.items()):
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)

    os2 = font["OS/2"]
    os2.usWeightClass = weight_class
    os2.achVendID = VENDOR
    # fsSelection: bit 0 italic, 5 bold, 6 regular, 7 use typo metrics.
    sel = os2.fsSelection & ~((1 << 0) | (1 << 5) | (1 << 6))
    sel |= (1 << 5) if style == "Bold" else (1 << 6)
    os2.fsSelection = sel | (1 << 7)
    head = font["head"]
    head.macStyle = 1 if style == "Bold" else 0
    head.fontRevision = float(VERSION)
    stamp = SOURCE_DATE_EPOCH - epoch_diff  # head counts seconds from 1904
    head.created = stamp
    head.modified = stamp


def source_copyrights(*fonts):
    seen = []
    for font in fonts:
        text = font["name"].getDebugName(0)
        if text and text not in seen:
            seen.append(text)
    return seen


def build_weight(file_style, source_style, weight_class):
    hebrew_src = NOTO_DIR / f"NotoSansHebrew-{source_style}.ttf"
    latin_src = NOTO_DIR / f"NotoSans-{source_style}.ttf"
    copyrights = source_copyrights(TTFont(latin_src), TTFont(hebrew_src))
    latin = reload(subset_font(latin_src, LATIN_CODEPOINTS))
    hebrew = reload(subset_font(hebrew_src, HEBREW_CODEPOINTS))

    # The merger reads files or TTFont objects; with Latin first its vertical metrics and
    # .notdef win, and Hebrew only adds code points Latin does not have.
    merger = Merger(options=MergeOptions(drop_tables=["DSIG", "gasp", "fpgm", "prep", "cvt "]))
    paths = []
    for part in (latin, hebrew):
        buf = io.BytesIO()
        part.save(buf, reorderTables=True)
        paths.append(buf.getvalue())
    merged = merger.merge([io.BytesIO(p) for p in paths])

    # Metrics that fit both scripts: the taller ascender/descender of the two sources.
    hhea, os2 = merged["hhea"], merged["OS/2"]
    asc = max(latin["hhea"].ascent, hebrew["hhea"].ascent)
    desc = min(latin["hhea"].descent, hebrew["hhea"].descent)
    hhea.ascent, hhea.descent = asc, desc
    os2.sTypoAscender, os2.sTypoDescender = asc, desc
    os2.usWinAscent, os2.usWinDescent = asc, -desc

    set_names(merged, file_style, weight_class, copyrights)
    # Glyph names carry no meaning for the game; dropping them avoids the merger's "#1" renames.
    merged["post"].formatType = 3.0
    merged["post"].extraNames = []
    merged["post"].mapping = {}
    return finish(merged)


def finish(font):
    buf = io.BytesIO()
    font.recalcTimestamp = False
    font.save(buf, reorderTables=True)
    data = buf.getvalue()
    # A second round trip settles anything the first save normalised, so the bytes are stable.
    again = TTFont(io.BytesIO(data), recalcTimestamp=False)
    buf2 = io.BytesIO()
    again.recalcTimestamp = False
    again.save(buf2, reorderTables=True)
    return buf2.getvalue()


def verify(data, label):
    font = TTFont(io.BytesIO(data))
    cmap = font.getBestCmap()
    missing = [f"U+{cp:04X}" for cp in REQUIRED if cp not in cmap]
    if missing:
        raise SystemExit(f"{label}: missing {' '.join(missing)}")
    glyf = font["glyf"]
    empty = [
        f"U+{cp:04X}"
        for cp in REQUIRED
        if chr(cp) != " " and glyf[cmap[cp]].numberOfContours == 0
    ]
    if empty:
        raise SystemExit(f"{label}: glyphs without outlines for {' '.join(empty)}")
    return font["OS/2"].usWeightClass, len(font.getGlyphOrder())


def license_text(copyrights):
    lines = DEBIAN_COPYRIGHT.read_text(encoding="utf-8").splitlines()
    # The stand-alone licence paragraph is the one whose text follows on indented lines.
    start = next(
        i for i, line in enumerate(lines[:-1]) if line == "License: OFL-1.1" and lines[i + 1].startswith(" ")
    )
    body = []
    for line in lines[start + 1 :]:
        if line and not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    head = list(copyrights) + [
        "",
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "This license is copied below, and is also available with a FAQ at:",
        "https://openfontlicense.org",
        "",
        "-----------------------------------------------------------",
        "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007",
        "-----------------------------------------------------------",
        "",
    ]
    while body and not body[-1]:
        body.pop()
    return "\n".join(head + body) + "\n"


NOTICE = """The fonts in this folder are Modified Versions of the Noto fonts, made by
tools/build_fonts.py from Debian's fonts-noto-core package:

  OpenSansHebrew-Regular.ttf    = NotoSansHebrew-Regular.ttf   + NotoSans-Regular.ttf
  OpenSansHebrew-Bold.ttf       = NotoSansHebrew-Bold.ttf      + NotoSans-Bold.ttf
  OpenSansHebrew-ExtraBold.ttf  = NotoSansHebrew-ExtraBold.ttf + NotoSans-ExtraBold.ttf

Noto Sans provides the Latin letters, digits and punctuation, Noto Sans Hebrew the Hebrew
block and presentation forms. Hinting was removed and the family is renamed "{family}".
The file names are the ones the game loads; they are not the Open Sans Hebrew typeface.

Noto is a trademark of Google LLC. The fonts are licensed under the SIL Open Font
License 1.1; see LICENSE-OFL.txt.
"""


def outputs():
    files = {}
    copyrights = None
    for file_style, source_style, weight_class in WEIGHTS:
        data = build_weight(file_style, source_style, weight_class)
        weight, glyphs = verify(data, file_style)
        print(f"{file_style}: weight {weight}, {glyphs} glyphs, sha256 {hashlib.sha256(data).hexdigest()[:16]}")
        files[f"OpenSansHebrew-{file_style}.ttf"] = data
        if copyrights is None:
            copyrights = source_copyrights(
                TTFont(NOTO_DIR / f"NotoSans-{source_style}.ttf"),
                TTFont(NOTO_DIR / f"NotoSansHebrew-{source_style}.ttf"),
            )
    files["LICENSE-OFL.txt"] = license_text(copyrights).encode("utf-8")
    files["NOTICE.txt"] = NOTICE.format(family=FAMILY).encode("utf-8")
    return files


def main(argv):
    check = "--check" in argv[1:]
    files = outputs()
    if check:
        stale = [n for n, d in files.items() if not (OUT_DIR / n).is_file() or (OUT_DIR / n).read_bytes() != d]
        if stale:
            raise SystemExit("out of date: " + ", ".join(stale))
        print("fonts up to date")
        return
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (OUT_DIR / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv)
