# The seven chat emojis as round cartoon faces, and each one again inside a speech bubble for
# showing over a player's avatar (emojis/<name>.png and emojis/b<name>.png).
from .canvas import Art, grow, intersect, rgrad, union, vgrad
from .icons import WHITE, gloss, outline
from .text import label

NAMES = ["happy", "cry", "angry", "sleep", "shock", "laugh", "inlove"]
INK = (70, 40, 20)
MOUTH = (140, 30, 40)
TONGUE = (250, 110, 120)


def heart(art, cx, cy, r):
    lobes = union(art.circle(cx - r * 0.5, cy - r * 0.2, r * 0.55), art.circle(cx + r * 0.5, cy - r * 0.2, r * 0.55))
    tip = art.polygon([(cx - r * 1.0, cy - r * 0.02), (cx + r * 1.0, cy - r * 0.02), (cx, cy + r * 0.95)])
    return union(lobes, tip)


def face(art, cx, cy, r, name):
    ow = r * 0.07
    disc = art.circle(cx, cy, r)
    art.shadow(disc, dy=r * 0.06, blur=r * 0.08, opacity=0.35)
    outline(art, disc, ow, INK)
    if name == "angry":
        art.fill(disc, rgrad((255, 170, 90), (230, 60, 40), cx=0.4, cy=0.25, reach=0.9))
    elif name == "shock":
        art.fill(disc, rgrad((255, 250, 190), (250, 200, 60), cx=0.4, cy=0.3, reach=0.9))
    else:
        art.fill(disc, rgrad((255, 246, 140), (255, 190, 30), cx=0.4, cy=0.3, reach=0.9))
    gloss(art, art.ellipse((cx - r * 0.62, cy - r * 0.9, cx + r * 0.62, cy - r * 0.2)), 90)
    ex, ey, er = r * 0.36, cy - r * 0.15, r * 0.17
    lw = r * 0.09

    def dot_eyes(scale=1.0, y=ey):
        for sx in (-1, 1):
            art.fill(art.ellipse((cx + sx * ex - er * 0.75 * scale, y - er * scale, cx + sx * ex + er * 0.75 * scale,
                                  y + er * scale)), INK)
            art.fill(art.circle(cx + sx * ex - er * 0.2 * scale, y - er * 0.4 * scale, er * 0.3 * scale), WHITE)

    def arc_eyes(up=True, y=ey):
        for sx in (-1, 1):
            b = (cx + sx * ex - er * 1.1, y - er * 0.9, cx + sx * ex + er * 1.1, y + er * 1.3)
            if up:
                art.fill(art.arc_mask(b, 200, 340, lw), INK)
            else:
                b = (cx + sx * ex - er * 1.1, y - er * 1.6, cx + sx * ex + er * 1.1, y + er * 0.6)
                art.fill(art.arc_mask(b, 20, 160, lw), INK)

    def cheeks():
        for sx in (-1, 1):
            art.fill(art.ellipse((cx + sx * r * 0.6 - r * 0.16, cy + r * 0.1, cx + sx * r * 0.6 + r * 0.16,
                                  cy + r * 0.26)), (255, 120, 120), 0.55)

    if name == "happy":
        dot_eyes()
        cheeks()
        art.fill(art.arc_mask((cx - r * 0.5, cy - r * 0.3, cx + r * 0.5, cy + r * 0.55), 25, 155, lw), INK)
    elif name == "cry":
        for sx in (-1, 1):
            art.fill(art.line_mask([(cx + sx * (ex + er * 1.1), ey - er * 1.3), (cx + sx * (ex - er * 0.9), ey - er * 2.0)],
                                   lw * 0.8), INK)
        arc_eyes(up=False, y=ey + er * 0.4)
        for sx in (-1, 1):
            tear = union(art.ellipse((cx + sx * ex - er * 0.55, ey + er * 0.8, cx + sx * ex + er * 0.55, ey + r * 0.95)),
                         art.polygon([(cx + sx * ex - er * 0.4, ey + er * 1.2), (cx + sx * ex, ey + er * 0.1),
                                      (cx + sx * ex + er * 0.4, ey + er * 1.2)]))
            tear = intersect(tear, disc)
            art.fill(tear, vgrad((190, 235, 255), (60, 150, 240)), 0.95)
        art.fill(art.arc_mask((cx - r * 0.32, cy + r * 0.35, cx + r * 0.32, cy + r * 0.85), 200, 340, lw), INK)
    elif name == "angry":
        for sx in (-1, 1):
            art.fill(art.line_mask([(cx + sx * (ex + er * 1.3), ey - er * 1.9), (cx + sx * (ex - er * 1.2), ey - er * 0.8)],
                                   lw * 1.2), INK)
        dot_eyes(0.85, ey + er * 0.3)
        m = art.rrect((cx - r * 0.38, cy + r * 0.36, cx + r * 0.38, cy + r * 0.62), r * 0.12)
        art.fill(grow(m, art.s(lw * 0.6)), INK)
        art.fill(m, WHITE)
        for t in (-0.13, 0.13):
            art.fill(art.rrect((cx + r * t - r * 0.015, cy + r * 0.36, cx + r * t + r * 0.015, cy + r * 0.62), 0), INK, 0.6)
        art.fill(art.rrect((cx - r * 0.38, cy + r * 0.48, cx + r * 0.38, cy + r * 0.5), 0), INK, 0.6)
    elif name == "sleep":
        for sx in (-1, 1):
            b = (cx + sx * ex - er * 1.1, ey - er * 0.6, cx + sx * ex + er * 1.1, ey + er * 1.0)
            art.fill(art.arc_mask(b, 20, 160, lw), INK)
        m = art.ellipse((cx - r * 0.1, cy + r * 0.38, cx + r * 0.1, cy + r * 0.58))
        art.fill(grow(m, art.s(lw * 0.5)), INK)
        art.fill(m, MOUTH)
        bub = art.circle(cx + r * 0.28, cy + r * 0.38, r * 0.11)
        art.fill(grow(bub, art.s(lw * 0.3)), (90, 150, 230))
        art.fill(bub, (200, 235, 255))
        for zx, zy, zs in ((0.45, -0.6, 0.3), (0.76, -0.84, 0.22)):
            label(art, "Z", cx + r * zx, cy + r * zy, r * zs * 1.6, "extrabold", fill=(120, 180, 255),
                  outline=(30, 50, 130), outline_w=r * 0.04, shadow=False)
    elif name == "shock":
        for sx in (-1, 1):
            art.fill(art.arc_mask((cx + sx * ex - er * 1.2, ey - er * 2.6, cx + sx * ex + er * 1.2, ey - er * 0.6), 200, 340,
                                  lw * 0.8), INK)
            w = art.ellipse((cx + sx * ex - er * 1.1, ey - er * 1.2, cx + sx * ex + er * 1.1, ey + er * 1.3))
            art.fill(grow(w, art.s(lw * 0.5)), INK)
            art.fill(w, WHITE)
            art.fill(art.circle(cx + sx * ex, ey + er * 0.1, er * 0.45), INK)
        m = art.ellipse((cx - r * 0.18, cy + r * 0.28, cx + r * 0.18, cy + r * 0.72))
        art.fill(grow(m, art.s(lw * 0.6)), INK)
        art.fill(m, MOUTH)
    elif name == "laugh":
        for sx in (-1, 1):
            art.fill(art.line_mask([(cx + sx * (ex + er), ey - er * 0.8), (cx + sx * (ex - er * 0.6), ey),
                                    (cx + sx * (ex + er), ey + er * 0.8)], lw), INK)
        m = art.draw_mask(lambda d, k: d.chord([k(cx - r * 0.58), k(cy - r * 0.25), k(cx + r * 0.58), k(cy + r * 0.8)],
                                               0, 180, fill=255))
        art.fill(grow(m, art.s(lw * 0.6)), INK)
        art.fill(m, MOUTH)
        art.fill(intersect(m, art.ellipse((cx - r * 0.3, cy + r * 0.45, cx + r * 0.3, cy + r * 0.95))), TONGUE)
        art.fill(intersect(m, art.rrect((cx - r * 0.6, cy + r * 0.25, cx + r * 0.6, cy + r * 0.38), 0)), WHITE)
        for sx in (-1, 1):
            tear = art.ellipse((cx + sx * r * 0.78 - r * 0.12, ey - r * 0.05, cx + sx * r * 0.78 + r * 0.12, ey + r * 0.28))
            art.fill(grow(tear, art.s(lw * 0.4)), (40, 100, 200))
            art.fill(tear, vgrad((200, 240, 255), (90, 170, 245)))
    elif name == "inlove":
        for sx in (-1, 1):
            h = heart(art, cx + sx * ex, ey, er * 1.35)
            art.fill(grow(h, art.s(lw * 0.5)), (140, 0, 30))
            art.fill(h, vgrad((255, 110, 130), (225, 20, 60)))
            art.fill(art.circle(cx + sx * ex - er * 0.55, ey - er * 0.45, er * 0.28), WHITE, 0.8)
        cheeks()
        art.fill(art.arc_mask((cx - r * 0.42, cy - r * 0.15, cx + r * 0.42, cy + r * 0.6), 25, 155, lw), INK)
    return disc


def emoji(name):
    art = Art(128, 128, 4)
    face(art, 64, 62, 54, name)
    return art.finish()


def bubble(name):
    w, h = 160, 140
    art = Art(w, h, 4)
    body = art.rrect((10, 10, w - 10, h - 34), 40)
    tail = art.polygon([(44, h - 44), (36, h - 14), (76, h - 40)])
    m = union(body, tail)
    art.shadow(m, dy=4, blur=5, opacity=0.4)
    outline(art, m, 5, (24, 30, 84))
    art.fill(m, vgrad(WHITE, (232, 238, 255)))
    face(art, w / 2, (10 + h - 34) / 2, 42, name)
    return art.finish()


IMAGES = {}
for _n in NAMES:
    IMAGES[f"emojis/{_n}.png"] = (lambda n=_n: emoji(n))
for _n in NAMES:
    IMAGES[f"emojis/b{_n}.png"] = (lambda n=_n: bubble(n))
