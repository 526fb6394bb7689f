# Supersampled RGBA canvas with the few operations every picture is built from: shape masks,
# gradient fills, outlines, soft shadows. Coordinates are in output pixels; drawing is done larger.
import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter

SUPERSAMPLE = 3


def rgb(c, a=255):
    return (int(c[0]), int(c[1]), int(c[2]), int(a) if len(c) < 4 else int(c[3]))


def mix(c1, c2, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def darker(c, f=0.6):
    return tuple(int(v * f) for v in c[:3])


def lighter(c, f=0.5):
    return tuple(int(v + (255 - v) * f) for v in c[:3])


class Art:
    """One picture in the making. `s(v)` turns output pixels into canvas pixels."""

    def __init__(self, w, h, ss=SUPERSAMPLE):
        self.w, self.h, self.ss = w, h, ss
        self.size = (w * ss, h * ss)
        self.img = Image.new("RGBA", self.size, (0, 0, 0, 0))

    # geometry -----------------------------------------------------------
    def s(self, v):
        return v * self.ss

    def box(self, b):
        return [v * self.ss for v in b]

    def pts(self, points):
        return [(x * self.ss, y * self.ss) for x, y in points]

    # masks ----------------------------------------------------------------
    def new_mask(self):
        return Image.new("L", self.size, 0)

    def rrect(self, b, r):
        m = self.new_mask()
        ImageDraw.Draw(m).rounded_rectangle(self.box(b), radius=self.s(r), fill=255)
        return m

    def ellipse(self, b):
        m = self.new_mask()
        ImageDraw.Draw(m).ellipse(self.box(b), fill=255)
        return m

    def circle(self, cx, cy, r):
        return self.ellipse((cx - r, cy - r, cx + r, cy + r))

    def polygon(self, points):
        m = self.new_mask()
        ImageDraw.Draw(m).polygon(self.pts(points), fill=255)
        return m

    def line_mask(self, points, width, round_caps=True):
        m = self.new_mask()
        d = ImageDraw.Draw(m)
        p = self.pts(points)
        wpx = self.s(width)
        d.line(p, fill=255, width=int(wpx), joint="curve")
        if round_caps:
            for x, y in (p[0], p[-1]):
                d.ellipse((x - wpx / 2, y - wpx / 2, x + wpx / 2, y + wpx / 2), fill=255)
        return m

    def arc_mask(self, b, start, end, width):
        m = self.new_mask()
        ImageDraw.Draw(m).arc(self.box(b), start, end, fill=255, width=int(self.s(width)))
        return m

    def draw_mask(self, fn):
        """A mask drawn by `fn(draw, s)`, where s scales output pixels to canvas pixels."""
        m = self.new_mask()
        fn(ImageDraw.Draw(m), self.s)
        return m

    def offset(self, mask, dx, dy):
        """The mask moved by (dx, dy); what leaves the canvas is dropped, nothing wraps round."""
        out = self.new_mask()
        out.paste(mask, (int(round(self.s(dx))), int(round(self.s(dy)))))
        return out

    # filling ----------------------------------------------------------------
    def fill(self, mask, paint, opacity=1.0):
        """Composites `paint` (a colour, or a function (w, h) -> RGBA image over the mask's
        bounding box) through `mask`."""
        bbox = mask.getbbox()
        if bbox is None:
            return
        if callable(paint):
            x0, y0, x1, y1 = bbox
            tile = paint(x1 - x0, y1 - y0)
            layer = Image.new("RGBA", self.size, (0, 0, 0, 0))
            layer.paste(tile, (x0, y0))
        else:
            layer = Image.new("RGBA", self.size, rgb(paint))
        alpha = ImageChops.multiply(layer.getchannel("A"), mask)
        if opacity < 1.0:
            alpha = alpha.point(lambda v: int(v * opacity))
        layer.putalpha(alpha)
        self.img.alpha_composite(layer)

    def shadow(self, mask, dx=0, dy=8, blur=10, color=(10, 16, 60), opacity=0.45):
        sh = self.offset(mask, dx, dy)
        if blur:
            sh = sh.filter(ImageFilter.GaussianBlur(self.s(blur) / 2))
        self.fill(sh, color, opacity)

    def glow(self, mask, radius, color, opacity=0.8):
        g = mask.filter(ImageFilter.GaussianBlur(self.s(radius) / 2))
        self.fill(g, color, opacity)

    def paste(self, other, x, y):
        """Lays a finished picture (output pixels) at (x, y) on this one."""
        up = other.resize((other.width * self.ss, other.height * self.ss), Image.LANCZOS)
        layer = Image.new("RGBA", self.size, (0, 0, 0, 0))
        layer.paste(up, (int(self.s(x)), int(self.s(y))))
        self.img.alpha_composite(layer)

    # output ---------------------------------------------------------------
    def finish(self):
        if self.ss == 1:
            return self.img.copy()
        small = self.img.convert("RGBa").resize((self.w, self.h), Image.LANCZOS)
        return small.convert("RGBA")


# mask algebra -----------------------------------------------------------------
def union(*masks):
    out = masks[0]
    for m in masks[1:]:
        out = ImageChops.lighter(out, m)
    return out


def subtract(a, b):
    return ImageChops.subtract(a, b)


def intersect(a, b):
    return ImageChops.multiply(a, b)


def grow(mask, px):
    """Widens a shape by about px canvas pixels with round corners (outlines around any mask)."""
    if px <= 0:
        return mask
    blurred = mask.filter(ImageFilter.GaussianBlur(px / 2))
    return blurred.point(lambda v: 255 if v > 6 else int(v * 42))


def shrink(mask, px):
    inv = ImageChops.invert(mask)
    return ImageChops.invert(grow(inv, px))


# paints ----------------------------------------------------------------------
def vgrad(*stops):
    """Top-to-bottom gradient through evenly spaced colours."""
    cols = np.array([rgb(c) for c in stops], dtype=np.float64)

    def paint(w, h):
        t = np.linspace(0.0, 1.0, max(h, 1))
        pos = np.linspace(0.0, 1.0, len(cols))
        rows = np.stack([np.interp(t, pos, cols[:, k]) for k in range(4)], axis=1)
        arr = np.repeat(rows[:, None, :], max(w, 1), axis=1)
        return Image.fromarray(np.round(arr).astype(np.uint8), "RGBA")

    return paint


def rgrad(inner, outer, cx=0.5, cy=0.4, reach=0.75):
    """Radial gradient centred at (cx, cy) of the box, `outer` at `reach` box diagonals."""
    ci, co = np.array(rgb(inner), float), np.array(rgb(outer), float)

    def paint(w, h):
        yy, xx = np.mgrid[0:max(h, 1), 0:max(w, 1)].astype(np.float64)
        d = np.hypot((xx - cx * w) / max(w, 1), (yy - cy * h) / max(h, 1)) / reach
        t = np.clip(d, 0, 1)[..., None]
        arr = ci + (co - ci) * t
        return Image.fromarray(np.round(arr).astype(np.uint8), "RGBA")

    return paint


def save_png(img, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    # No text or time chunks: the bytes depend only on the pixels.
    img.save(path, format="PNG", optimize=False, compress_level=9)
