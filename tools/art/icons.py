# Small cartoon symbols (coin, trophy, gear, arrows, speaker, camera...) drawn onto a canvas at a
# given centre and size, so buttons, badges and stand-alone icons share one look.
import math

from .canvas import darker, grow, intersect, lighter, rgrad, subtract, union, vgrad

INK = (24, 30, 84)  # the outline colour of every drawing
WHITE = (255, 255, 255)
GOLD = (255, 244, 44)
GOLD_DARK = (214, 150, 20)


def outline(art, mask, width, color=INK):
    ring = grow(mask, art.s(width))
    art.fill(ring, color)
    return ring


def star_points(cx, cy, r, inner=0.45, n=5, rot=-90):
    pts = []
    for i in range(n * 2):
        rr = r if i % 2 == 0 else r * inner
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def gloss(art, mask, strength=110):
    """White sheen over the upper part of a shape."""
    art.fill(mask, vgrad((255, 255, 255, strength), (255, 255, 255, 20), (255, 255, 255, 0), (255, 255, 255, 0)))


def star(art, cx, cy, r, fill=GOLD, ink=INK, ow=None, inner=0.48, shine=True):
    m = art.polygon(star_points(cx, cy, r, inner))
    m = grow(m, art.s(r * 0.06))  # rounds the tips
    if ow is None:
        ow = max(2, r * 0.12)
    outline(art, m, ow, ink)
    art.fill(m, vgrad(lighter(fill, 0.45), fill, darker(fill, 0.85)))
    if shine:
        art.fill(intersect(m, art.circle(cx - r * 0.25, cy - r * 0.35, r * 0.45)), (255, 255, 255), 0.35)
    return m


def coin(art, cx, cy, r, ink=INK, ow=None):
    ow = ow if ow is not None else max(2, r * 0.1)
    outer = art.circle(cx, cy, r)
    outline(art, outer, ow, ink)
    art.fill(outer, rgrad((255, 250, 150), (235, 160, 10), cx=0.35, cy=0.3, reach=0.9))
    rim = subtract(outer, art.circle(cx, cy, r * 0.78))
    art.fill(rim, vgrad((255, 236, 90), (215, 140, 15)))
    inner = art.circle(cx, cy, r * 0.7)
    art.fill(inner, rgrad((255, 246, 120), (245, 185, 25), cx=0.4, cy=0.35, reach=0.8))
    emb = art.polygon(star_points(cx, cy + r * 0.03, r * 0.46, 0.48))
    emb = grow(emb, art.s(r * 0.03))
    art.fill(art.offset(emb, 0, r * 0.04), (255, 255, 200), 0.8)
    art.fill(emb, (222, 145, 12))
    art.fill(intersect(outer, art.ellipse((cx - r * 0.75, cy - r * 0.85, cx + r * 0.1, cy - r * 0.2))),
             (255, 255, 255), 0.45)
    return outer


def trophy(art, cx, cy, size, ink=INK):
    """A gold cup on a stand; size is the total height."""
    s = size
    top = cy - s * 0.46
    cup = art.draw_mask(lambda d, k: d.chord(
        [k(cx - s * 0.33), k(top - s * 0.38), k(cx + s * 0.33), k(top + s * 0.52)], 0, 180, fill=255))
    rim = art.rrect((cx - s * 0.36, top - s * 0.04, cx + s * 0.36, top + s * 0.1), s * 0.05)
    cup = union(cup, rim)
    handle_l = art.arc_mask((cx - s * 0.5, top + s * 0.0, cx - s * 0.16, top + s * 0.34), 90, 270, s * 0.07)
    handle_r = art.arc_mask((cx + s * 0.16, top + s * 0.0, cx + s * 0.5, top + s * 0.34), 270, 90, s * 0.07)
    stem = art.polygon([(cx - s * 0.06, top + s * 0.48), (cx + s * 0.06, top + s * 0.48),
                        (cx + s * 0.09, top + s * 0.68), (cx - s * 0.09, top + s * 0.68)])
    plate = art.rrect((cx - s * 0.2, top + s * 0.66, cx + s * 0.2, top + s * 0.75), s * 0.03)
    base = art.rrect((cx - s * 0.27, top + s * 0.74, cx + s * 0.27, top + s * 0.92), s * 0.04)
    whole = union(cup, handle_l, handle_r, stem, plate, base)
    outline(art, whole, max(2, s * 0.045), ink)
    gold = vgrad((255, 248, 140), (255, 214, 40), (222, 150, 16))
    art.fill(union(handle_l, handle_r), (238, 170, 20))
    art.fill(union(cup, stem, plate), gold)
    art.fill(base, vgrad((150, 86, 210), (96, 50, 160)))
    art.fill(art.rrect((cx - s * 0.14, top + s * 0.79, cx + s * 0.14, top + s * 0.86), s * 0.02), GOLD, 0.9)
    art.fill(intersect(cup, art.ellipse((cx - s * 0.3, top - s * 0.05, cx - s * 0.08, top + s * 0.45))),
             (255, 255, 255), 0.45)
    star(art, cx + s * 0.02, top + s * 0.22, s * 0.12, fill=(255, 252, 200), ink=(200, 130, 10), ow=s * 0.012,
         shine=False)
    return whole


def gear(art, cx, cy, r, fill=(235, 240, 255), ink=INK):
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        rr = r if i % 4 in (1, 2) else r * 0.76
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    g = union(art.polygon(pts), art.circle(cx, cy, r * 0.8))
    g = grow(g, art.s(r * 0.04))
    hole = art.circle(cx, cy, r * 0.32)
    body = subtract(g, hole)
    outline(art, body, max(2, r * 0.1), ink)
    art.fill(body, vgrad(WHITE, fill, darker(fill, 0.8)))
    art.fill(subtract(art.circle(cx, cy, r * 0.5), hole), darker(fill, 0.88))
    return body


def arrow_right(art, cx, cy, size, fill=WHITE, ink=INK):
    s = size
    pts = [(cx - s * 0.42, cy - s * 0.14), (cx + s * 0.02, cy - s * 0.14), (cx + s * 0.02, cy - s * 0.36),
           (cx + s * 0.44, cy), (cx + s * 0.02, cy + s * 0.36), (cx + s * 0.02, cy + s * 0.14),
           (cx - s * 0.42, cy + s * 0.14)]
    m = grow(art.polygon(pts), art.s(s * 0.05))
    outline(art, m, max(2, s * 0.07), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.88)))
    return m


def cross(art, cx, cy, size, fill=WHITE, ink=INK):
    s = size * 0.36
    m = union(art.line_mask([(cx - s, cy - s), (cx + s, cy + s)], size * 0.2),
              art.line_mask([(cx - s, cy + s), (cx + s, cy - s)], size * 0.2))
    outline(art, m, max(2, size * 0.06), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.88)))
    return m


def play(art, cx, cy, size, fill=WHITE, ink=INK):
    s = size
    m = grow(art.polygon([(cx - s * 0.3, cy - s * 0.38), (cx + s * 0.42, cy), (cx - s * 0.3, cy + s * 0.38)]),
             art.s(s * 0.07))
    outline(art, m, max(2, s * 0.07), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.9)))
    return m


def speaker(art, cx, cy, size, on=True, fill=WHITE, ink=INK):
    s = size
    body = grow(art.polygon([(cx - s * 0.42, cy - s * 0.14), (cx - s * 0.22, cy - s * 0.14), (cx + s * 0.04, cy - s * 0.38),
                             (cx + s * 0.04, cy + s * 0.38), (cx - s * 0.22, cy + s * 0.14), (cx - s * 0.42, cy + s * 0.14)]),
                art.s(s * 0.04))
    if on:
        extra = union(art.arc_mask((cx - s * 0.08, cy - s * 0.22, cx + s * 0.3, cy + s * 0.22), -50, 50, s * 0.08),
                      art.arc_mask((cx - s * 0.12, cy - s * 0.4, cx + s * 0.46, cy + s * 0.4), -50, 50, s * 0.08))
    else:
        x0 = cx + s * 0.24
        extra = union(art.line_mask([(x0 - s * 0.14, cy - s * 0.14), (x0 + s * 0.14, cy + s * 0.14)], s * 0.09),
                      art.line_mask([(x0 - s * 0.14, cy + s * 0.14), (x0 + s * 0.14, cy - s * 0.14)], s * 0.09))
    m = union(body, extra)
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(body, vgrad(WHITE, fill, darker(fill, 0.88)))
    art.fill(extra, WHITE if on else (255, 90, 90))
    return m


def note(art, cx, cy, size, on=True, fill=WHITE, ink=INK):
    s = size
    h1 = art.ellipse((cx - s * 0.36, cy + s * 0.12, cx - s * 0.08, cy + s * 0.34))
    h2 = art.ellipse((cx + s * 0.08, cy + s * 0.04, cx + s * 0.36, cy + s * 0.26))
    st1 = art.rrect((cx - s * 0.15, cy - s * 0.3, cx - s * 0.08, cy + s * 0.24), s * 0.02)
    st2 = art.rrect((cx + s * 0.29, cy - s * 0.38, cx + s * 0.36, cy + s * 0.16), s * 0.02)
    beam = art.polygon([(cx - s * 0.15, cy - s * 0.3), (cx + s * 0.36, cy - s * 0.4), (cx + s * 0.36, cy - s * 0.26),
                        (cx - s * 0.15, cy - s * 0.16)])
    m = union(h1, h2, st1, st2, beam)
    slash = art.line_mask([(cx - s * 0.4, cy - s * 0.4), (cx + s * 0.42, cy + s * 0.42)], s * 0.09)
    outline(art, union(m, slash) if not on else m, max(2, s * 0.06), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.88)))
    if not on:
        art.fill(slash, (255, 90, 90))
    return m


def camera(art, cx, cy, size, fill=WHITE, ink=INK):
    s = size
    body = art.rrect((cx - s * 0.42, cy - s * 0.24, cx + s * 0.42, cy + s * 0.32), s * 0.1)
    hump = art.rrect((cx - s * 0.16, cy - s * 0.36, cx + s * 0.16, cy - s * 0.14), s * 0.06)
    m = union(body, hump)
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.86)))
    lens_o = art.circle(cx, cy + s * 0.04, s * 0.2)
    art.fill(lens_o, INK)
    art.fill(art.circle(cx, cy + s * 0.04, s * 0.14), rgrad((130, 200, 255), (40, 70, 170), cx=0.35, cy=0.35))
    art.fill(art.circle(cx - s * 0.05, cy - s * 0.01, s * 0.04), WHITE, 0.9)
    art.fill(art.circle(cx + s * 0.3, cy - s * 0.13, s * 0.04), (255, 200, 60))
    return m


def crown(art, cx, cy, size, ink=INK):
    s = size
    pts = [(cx - s * 0.45, cy + s * 0.28), (cx - s * 0.5, cy - s * 0.22), (cx - s * 0.24, cy + s * 0.0),
           (cx, cy - s * 0.34), (cx + s * 0.24, cy + s * 0.0), (cx + s * 0.5, cy - s * 0.22), (cx + s * 0.45, cy + s * 0.28)]
    body = grow(art.polygon(pts), art.s(s * 0.03))
    band = art.rrect((cx - s * 0.47, cy + s * 0.16, cx + s * 0.47, cy + s * 0.36), s * 0.05)
    balls = union(*[art.circle(x, y, s * 0.07) for x, y in
                    ((cx - s * 0.5, cy - s * 0.26), (cx, cy - s * 0.4), (cx + s * 0.5, cy - s * 0.26))])
    m = union(body, band, balls)
    outline(art, m, max(2, s * 0.05), ink)
    art.fill(union(body, balls), vgrad((255, 252, 170), GOLD, (240, 170, 20)))
    art.fill(band, vgrad((255, 226, 60), (220, 140, 10)))
    for x, c in ((cx - s * 0.25, (255, 70, 90)), (cx, (70, 170, 255)), (cx + s * 0.25, (90, 220, 90))):
        gem = art.circle(x, cy + s * 0.26, s * 0.06)
        art.fill(grow(gem, art.s(s * 0.015)), darker(c, 0.6))
        art.fill(gem, c)
    art.fill(intersect(body, art.ellipse((cx - s * 0.4, cy - s * 0.2, cx - s * 0.05, cy + s * 0.1))), WHITE, 0.4)
    return m


def chat_bubble(art, cx, cy, size, fill=WHITE, ink=INK, dots=True):
    s = size
    b = art.rrect((cx - s * 0.44, cy - s * 0.34, cx + s * 0.44, cy + s * 0.22), s * 0.2)
    tail = art.polygon([(cx - s * 0.22, cy + s * 0.12), (cx - s * 0.3, cy + s * 0.42), (cx + s * 0.02, cy + s * 0.16)])
    m = union(b, tail)
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.9)))
    if dots:
        for dx in (-0.2, 0, 0.2):
            art.fill(art.circle(cx + s * dx, cy - s * 0.06, s * 0.06), INK)
    return m


def magnifier(art, cx, cy, size, ink=INK):
    s = size
    ring_c = (cx - s * 0.1, cy - s * 0.1)
    ring = subtract(art.circle(*ring_c, s * 0.32), art.circle(*ring_c, s * 0.23))
    handle = art.line_mask([(cx + s * 0.12, cy + s * 0.12), (cx + s * 0.38, cy + s * 0.38)], s * 0.13)
    glass = art.circle(*ring_c, s * 0.24)
    m = union(ring, handle, glass)
    outline(art, m, max(2, s * 0.05), ink)
    art.fill(glass, rgrad((220, 245, 255, 230), (120, 190, 255, 200), cx=0.35, cy=0.35))
    art.fill(art.ellipse((ring_c[0] - s * 0.16, ring_c[1] - s * 0.17, ring_c[0] - s * 0.02, ring_c[1] - s * 0.06)), WHITE, 0.8)
    art.fill(ring, vgrad((255, 240, 120), (235, 160, 20)))
    art.fill(handle, vgrad((170, 100, 230), (100, 50, 170)))
    return m


def dice(art, cx, cy, size, ink=INK):
    s = size
    m = art.rrect((cx - s * 0.38, cy - s * 0.38, cx + s * 0.38, cy + s * 0.38), s * 0.14)
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(m, vgrad(WHITE, (236, 240, 255), (200, 208, 236)))
    for dx, dy in ((-0.19, -0.19), (0.19, 0.19), (0, 0), (0.19, -0.19), (-0.19, 0.19)):
        art.fill(art.circle(cx + s * dx, cy + s * dy, s * 0.07), (230, 60, 80))
    return m


def person(art, cx, cy, size, fill=WHITE, ink=INK):
    s = size
    head = art.circle(cx, cy - s * 0.18, s * 0.2)
    body = art.draw_mask(lambda d, k: d.chord(
        [k(cx - s * 0.36), k(cy + s * 0.06), k(cx + s * 0.36), k(cy + s * 0.74)], 180, 360, fill=255))
    body = intersect(body, art.rrect((cx - s, cy + s * 0.06, cx + s, cy + s * 0.42), 0))
    m = union(head, grow(body, art.s(s * 0.02)))
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(m, vgrad(WHITE, fill, darker(fill, 0.88)))
    return m


def people(art, cx, cy, size, ink=INK):
    person(art, cx - size * 0.2, cy - size * 0.02, size * 0.75, fill=(200, 235, 255), ink=ink)
    person(art, cx + size * 0.2, cy + size * 0.04, size * 0.8, fill=WHITE, ink=ink)


def shop_bag(art, cx, cy, size, ink=INK):
    s = size
    bag = grow(art.polygon([(cx - s * 0.3, cy - s * 0.14), (cx + s * 0.3, cy - s * 0.14),
                            (cx + s * 0.38, cy + s * 0.42), (cx - s * 0.38, cy + s * 0.42)]), art.s(s * 0.04))
    loops = union(art.arc_mask((cx - s * 0.22, cy - s * 0.4, cx - s * 0.02, cy + s * 0.02), 180, 360, s * 0.06),
                  art.arc_mask((cx + s * 0.02, cy - s * 0.4, cx + s * 0.22, cy + s * 0.02), 180, 360, s * 0.06))
    m = union(bag, loops)
    outline(art, m, max(2, s * 0.06), ink)
    art.fill(loops, WHITE)
    art.fill(bag, vgrad((255, 250, 235), (236, 226, 205)))
    art.fill(art.rrect((cx - s * 0.34, cy - s * 0.1, cx + s * 0.34, cy - s * 0.02), 0), (250, 90, 130), 0.9)
    coin(art, cx, cy + s * 0.18, s * 0.15, ow=s * 0.025)
    return m


def clock_face(art, cx, cy, r, ink=INK):
    rim = art.circle(cx, cy, r)
    outline(art, rim, max(2, r * 0.06), ink)
    art.fill(rim, vgrad((255, 120, 110), (220, 40, 60)))
    face = art.circle(cx, cy, r * 0.8)
    art.fill(grow(face, art.s(r * 0.03)), darker((220, 40, 60), 0.6))
    art.fill(face, rgrad(WHITE, (222, 228, 250), cx=0.4, cy=0.3, reach=0.8))
    clock_ticks(art, cx, cy, r, (150, 160, 200))
    return rim


def clock_ticks(art, cx, cy, r, colour):
    """Twelve hour marks inside a clock rim of radius r, the quarters longer and bolder."""
    for i in range(12):
        a = 2 * math.pi * i / 12
        r0, r1 = r * (0.7 if i % 3 else 0.64), r * 0.76
        art.fill(art.line_mask([(cx + r0 * math.sin(a), cy - r0 * math.cos(a)),
                                (cx + r1 * math.sin(a), cy - r1 * math.cos(a))], r * (0.035 if i % 3 else 0.055)),
                 colour)


def question(art, cx, cy, size, fill=WHITE, ink=INK):
    from .text import label

    label(art, "?", cx, cy + size * 0.02, size, "extrabold", fill=fill, outline=ink, outline_w=size * 0.08,
          shadow=False)
