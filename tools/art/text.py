# Hebrew text for pictures: right-to-left reordering done here (Pillow's plain layout draws glyphs
# left to right), line wrapping, and the outlined cartoon lettering every label uses.
import pathlib

from PIL import ImageDraw, ImageFont

from .canvas import grow, rgb

FONT_DIR = pathlib.Path(__file__).resolve().parents[2] / "assets" / "fonts"
WEIGHT_FILES = {
    "regular": "OpenSansHebrew-Regular.ttf",
    "bold": "OpenSansHebrew-Bold.ttf",
    "extrabold": "OpenSansHebrew-ExtraBold.ttf",
}
_fonts = {}


def font(weight, size):
    key = (weight, int(size))
    if key not in _fonts:
        # The plain layout engine draws the same whether or not libraqm is installed, so the
        # pictures do not depend on it; the reordering below gives it the glyphs in visual order.
        _fonts[key] = ImageFont.truetype(
            str(FONT_DIR / WEIGHT_FILES[weight]), int(size), layout_engine=ImageFont.Layout.BASIC
        )
    return _fonts[key]


# bidi ---------------------------------------------------------------------------
# Enough of the Unicode bidi algorithm for one right-to-left paragraph without embeddings:
# Hebrew, Latin words, numbers (with separators and signs) and neutral punctuation.
MIRROR = {"(": ")", ")": "(", "[": "]", "]": "[", "{": "}", "}": "{", "<": ">", ">": "<"}


def bidi_class(ch):
    o = ord(ch)
    if 0x590 <= o <= 0x5FF or 0xFB1D <= o <= 0xFB4F or o == 0x200F:
        return "R"
    if ch.isdigit():
        return "EN"
    if ch in "+-\u2212":
        return "ES"
    if ch in "#$%\u20aa\u00b0\u20ac":
        return "ET"
    if ch in ",.:/\u00a0":
        return "CS"
    if ch.isspace():
        return "WS"
    if ch.isalpha() or o == 0x200E:
        return "L"
    return "ON"


def visual(text):
    """Returns the logical string `text` of a right-to-left paragraph in left-to-right display order."""
    cls = [bidi_class(c) for c in text]
    n = len(cls)
    # W4: one separator between two digits joins the number (1,000  3.5  10:30).
    for i in range(1, n - 1):
        if cls[i] in ("ES", "CS") and cls[i - 1] == "EN" and cls[i + 1] == "EN":
            cls[i] = "EN"
    # W5: currency, percent and number signs next to digits belong to the number.
    changed = True
    while changed:
        changed = False
        for i in range(n):
            if cls[i] == "ET" and ((i > 0 and cls[i - 1] == "EN") or (i + 1 < n and cls[i + 1] == "EN")):
                cls[i] = "EN"
                changed = True
    # W6: remaining separators and terminators are neutral.
    cls = ["ON" if c in ("ES", "ET", "CS", "WS") else c for c in cls]
    # W7: digits after a Latin word (nearest strong type L) are left-to-right text.
    last_strong = "R"
    for i in range(n):
        if cls[i] in ("L", "R"):
            last_strong = cls[i]
        elif cls[i] == "EN" and last_strong == "L":
            cls[i] = "L"
    # N1/N2: neutrals take the direction of equal strong neighbours (digits count as R), else R.
    strong = ["R" if c == "EN" else c for c in cls]
    i = 0
    while i < n:
        if cls[i] != "ON":
            i += 1
            continue
        j = i
        while j < n and cls[j] == "ON":
            j += 1
        before = strong[i - 1] if i > 0 else "R"
        after = strong[j] if j < n else "R"
        for k in range(i, j):
            cls[k] = before if before == after else "R"
        i = j
    # I1/I2: R stays at level 1; L and digits go up to level 2.
    levels = [1 if c == "R" else 2 for c in cls]
    chars = [MIRROR.get(c, c) if lv == 1 else c for c, lv in zip(text, levels)]
    order = list(range(n))
    # L2: reverse runs at level >= 2, then the whole line.
    for level in (2, 1):
        i = 0
        while i < n:
            if levels[order[i]] < level:
                i += 1
                continue
            j = i
            while j < n and levels[order[j]] >= level:
                j += 1
            order[i:j] = order[i:j][::-1]
            i = j
    return "".join(chars[k] for k in order)


# measuring and wrapping -----------------------------------------------------------------
def text_width(f, s):
    if not s:
        return 0
    b = f.getbbox(visual(s))
    return b[2] - b[0]


def wrap(text, f, max_width):
    """Breaks logical text into lines no wider than max_width (before reordering each line)."""
    lines = []
    for para in text.split("\n"):
        # A number stays on the line of the word it counts ("30 שניות", "100 מטבעות").
        words = []
        for w in para.split(" "):
            if words and words[-1].isdigit():
                words[-1] += " " + w
            else:
                words.append(w)
        line = ""
        for w in words:
            cand = w if not line else line + " " + w
            if text_width(f, cand) <= max_width or not line:
                line = cand
            else:
                lines.append(line)
                line = w
        lines.append(line)
    return lines


def fit_size(text, weight, size, max_width):
    while size > 8 and text_width(font(weight, size), text) > max_width:
        size -= 1
    return size


# drawing --------------------------------------------------------------------------------
def baseline_offset(f):
    """Distance from a line's visual middle to its baseline, taken from Hebrew letter height."""
    top = f.getbbox("\u05d4", anchor="ls")[1]
    return -top / 2


def text_mask(art, text, weight, size, x, y, align="center", stroke=0):
    """Mask of one line whose visual middle is at y; x is its centre, right or left edge."""
    f = font(weight, art.s(size))
    vis = visual(text)
    b = f.getbbox(vis, anchor="ls", stroke_width=int(art.s(stroke)))
    w = b[2] - b[0]
    px = art.s(x)
    if align == "center":
        left = px - w / 2 - b[0]
    elif align == "right":
        left = px - b[2]
    else:
        left = px - b[0]
    base = art.s(y) + baseline_offset(f)
    m = art.new_mask()
    ImageDraw.Draw(m).text(
        (left, base), vis, font=f, fill=255, anchor="ls",
        stroke_width=int(art.s(stroke)), stroke_fill=255,
    )
    return m


def label(art, text, x, y, size, weight="extrabold", fill=(255, 255, 255), outline=(30, 40, 110),
          outline_w=None, shadow=True, align="center", highlight=False):
    """Cartoon lettering: soft shadow, thick rounded outline, gradient or flat fill."""
    ow = outline_w if outline_w is not None else max(2, size * 0.09)
    core = text_mask(art, text, weight, size, x, y, align)
    ring = grow(core, art.s(ow)) if ow else core
    if shadow:
        art.shadow(ring, dy=max(2, size * 0.05), blur=max(2, size * 0.05), opacity=0.3)
    if ow:
        art.fill(ring, outline)
    art.fill(core, fill)
    if highlight:
        from .canvas import vgrad

        art.fill(core, vgrad((255, 255, 255, 150), (255, 255, 255, 0), (255, 255, 255, 0)))
    return core


def plain_text(art, text, x, y, size, weight="bold", color=(40, 40, 60), align="right"):
    m = text_mask(art, text, weight, size, x, y, align)
    art.fill(m, rgb(color))
    return m
