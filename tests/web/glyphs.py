"""Where glyphs of the game's fonts land in a screenshot, to check that a line of Hebrew reads
right to left (and its digits and Latin left to right) as drawn, not only as stored.

Each glyph is drawn alone with FreeType (through Pillow) from the font the game ships, at the
size that the text's box on screen implies, and found along that box by normalised
cross-correlation with every colour channel; the best of the three fonts is the one used.
"""

import io
import os

import numpy as np
from PIL import Image, ImageFont

FONTS = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "fonts", name)
         for name in ("OpenSansHebrew-Regular.ttf", "OpenSansHebrew-Bold.ttf", "OpenSansHebrew-ExtraBold.ttf")]

# The same rasteriser draws the game's text, so a glyph that is there correlates above 0.99 with
# its place (above 0.95 where the GPU has resampled it); the closest look-alike on a screen
# without it (the logo's strokes) stays near 0.8.
MIN_SCORE = 0.9


def _image(png):
    return Image.open(io.BytesIO(png)).convert("RGB")


def _size_for_height(font_path, height):
    """The pixel size at which a line of this font is `height` tall, as SDL_ttf makes it."""
    probe = ImageFont.truetype(font_path, 100)
    ascent, descent = probe.getmetrics()
    return max(6, round(height * 100 / (ascent + descent)))


def _templates(font, ch):
    """The glyph as FreeType draws it, and as it looks drawn at half-pixel offsets: a text placed
    at a fractional position is resampled by the GPU's filtering."""
    mask = font.getmask(ch, mode="L")
    t = np.asarray(mask, dtype=np.float64).reshape(mask.size[1], mask.size[0])
    if not t.size or t.std() == 0:
        return []
    p = np.pad(t, ((0, 1), (0, 1)))
    right, down = np.roll(p, 1, 1), np.roll(p, 1, 0)
    return [p, (p + right) / 2, (p + down) / 2, (p + right + down + np.roll(down, 1, 1)) / 4]


def _fast_length(n):
    return 1 << (int(n) - 1).bit_length()


class _Area:
    """A part of the screenshot, with its spectra kept per padded size: every glyph template of
    a search is matched against the same few."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.channels = [pixels[:, :, c] for c in range(3)]
        self._spectra = {}

    def correlate(self, c, t):
        """sum(window * t) for every placement of `t` inside channel `c` ("valid" positions)."""
        a = self.channels[c]
        shape = (_fast_length(a.shape[0] + t.shape[0]), _fast_length(a.shape[1] + t.shape[1]))
        key = (c, shape)
        if key not in self._spectra:
            self._spectra[key] = np.fft.rfft2(a, shape)
        full = np.fft.irfft2(self._spectra[key] * np.fft.rfft2(t[::-1, ::-1], shape), shape)
        return full[t.shape[0] - 1:a.shape[0], t.shape[1] - 1:a.shape[1]]


def _window_sums(a, th, tw):
    c = np.pad(a, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    return c[th:, tw:] - c[:-th, tw:] - c[th:, :-tw] + c[:-th, :-tw]


def _best_x(area, template):
    """The left x and the score of the best match of `template` in `area` (an _Area)."""
    th, tw = template.shape
    if area.pixels.shape[0] < th or area.pixels.shape[1] < tw:
        return -1, 0.0
    t0 = template - template.mean()
    tnorm = np.sqrt((t0 * t0).sum())
    n = th * tw
    best = None
    for c, a in enumerate(area.channels):
        num = area.correlate(c, t0)
        s = _window_sums(a, th, tw)
        var = np.maximum(_window_sums(a * a, th, tw) - s * s / n, 1e-6)
        # A flat window (var ~ 0) matches nothing, whatever rounding makes of its numerator.
        score = np.where(var > 1.0, np.abs(num) / (np.sqrt(var) * tnorm), 0.0)
        best = score if best is None else np.maximum(best, score)
    y, x = np.unravel_index(np.argmax(best), best.shape)
    return int(x), float(best[y, x])


def find_glyphs(png, box, glyphs, scale=1.0):
    """For each character of `glyphs`, (x, score) of its best place inside `box` = (x, y, w, h) in
    the game's pixels, `scale` screenshot pixels to one of those; the best-matching font's."""
    image = _image(png)
    x, y, w, h = (v * scale for v in box)
    margin = max(4, h * 0.25)
    left, top = max(0, int(x - margin)), max(0, int(y - margin))
    right, bottom = min(image.width, int(x + w + margin)), min(image.height, int(y + h + margin))
    area = _Area(np.asarray(image.crop((left, top, right, bottom)), dtype=np.float64))

    def match(font, ch, offsets=4):
        fx, score = max((_best_x(area, t) for t in _templates(font, ch)[:offsets]),
                        key=lambda m: m[1], default=(-1, 0.0))
        return (fx + left if fx >= 0 else -1), score

    def best_font(sizes_of, offsets=4):
        fonts = [ImageFont.truetype(path, size) for path in FONTS for size in sorted(sizes_of(path))]
        return max(((f, match(f, glyphs[0], offsets)[1]) for f in fonts), key=lambda fs: fs[1])

    # The font and size are the ones whose first glyph matches best: near the size a line of the
    # box's height has, or, in a box taller than its text (a text field), any size it holds.
    font, score = best_font(lambda path: {round(_size_for_height(path, h) * k) for k in (0.95, 1, 1.05)} |
                            {_size_for_height(path, h) + d for d in (-1, 1)})
    if score < MIN_SCORE:
        coarse, _ = best_font(lambda path: range(max(6, int(h * 0.3)), int(h) + 1, 5), offsets=1)
        fine = best_font(lambda path: range(max(6, coarse.size - 4), coarse.size + 5))
        font, score = max((font, score), fine, key=lambda fs: fs[1])
    return [match(font, ch) for ch in glyphs]


def check_left_to_right(png, box, glyphs, scale=1.0, what="the line"):
    """Fails unless every glyph of `glyphs` is found in `box`, each right of the one before."""
    found = find_glyphs(png, box, glyphs, scale)
    problems = []
    last = -1
    for ch, (x, score) in zip(glyphs, found):
        if score < MIN_SCORE:
            problems.append("U+%04X not found (best %.2f)" % (ord(ch), score))
        elif x <= last:
            problems.append("U+%04X at x %d, not right of the glyph before (x %d)" % (ord(ch), x, last))
        last = max(last, x)
    if problems:
        raise AssertionError("glyph order of %s: %s (places %s)" % (what, "; ".join(problems), found))
    return found
