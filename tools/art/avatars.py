# The 144 avatars: twelve kinds of creature, each in twelve body colours, with eyes, mouth,
# accessory and tile colour varied by rule, so no two look alike; plus the 12 x 12 sheet of them.
from PIL import Image, ImageFilter

from .canvas import Art, darker, grow, intersect, lighter, rgrad, subtract, union, vgrad
from .icons import WHITE, gloss, outline, star_points

SIZE = 180
SHEET_FRAME = 90
INK = (34, 30, 70)

SPECIES = ["cat", "bear", "bunny", "frog", "owl", "robot", "monster", "alien", "dog", "panda", "fox", "chick"]
BODY = [
    (250, 90, 80), (255, 150, 40), (255, 214, 50), (150, 220, 60), (60, 190, 110), (40, 200, 190),
    (80, 180, 255), (70, 110, 235), (150, 100, 240), (240, 110, 200), (170, 120, 80), (190, 196, 210),
]
TILE = [
    (255, 214, 120), (160, 230, 255), (200, 255, 190), (255, 190, 220), (220, 205, 255), (255, 240, 160),
    (180, 200, 255), (255, 200, 170), (190, 250, 235), (250, 220, 255), (215, 240, 170), (205, 220, 240),
]
EYES = ["dot", "big", "happy", "sleepy", "wink", "sparkle"]
MOUTHS = ["smile", "grin", "tongue", "o", "teeth", "cat"]
ACCESSORIES = ["none", "bow", "party", "glasses", "headphones", "flower", "cap", "bowtie", "crown", "star"]


def traits(n):
    """What avatar n (1..144) is made of. Kind and body colour alone already tell all 144 apart."""
    i = n - 1
    k = i // 12
    # Kinds run diagonally through the sheet, so neither a row nor a column repeats one.
    kind = (i % 12 + k) % 12
    body = (k + kind * 5) % 12
    tile = (k * 7 + kind * 3 + 4) % 12
    if abs(tile - body) % 12 in (0, 6):  # keep the creature off a tile of its own shade
        tile = (tile + 3) % 12
    return {
        "kind": SPECIES[kind],
        "body": BODY[body],
        "tile": TILE[tile],
        "eyes": EYES[(k + kind * 2) % len(EYES)],
        "mouth": MOUTHS[(k * 5 + kind) % len(MOUTHS)],
        "accessory": ACCESSORIES[(k * 3 + kind * 7) % len(ACCESSORIES)],
        "cheeks": (k + kind) % 3 != 0,
    }


def part(art, mask, colour, ow=4.0, shade=True):
    outline(art, mask, ow, INK)
    if shade:
        art.fill(mask, rgrad(lighter(colour, 0.35), darker(colour, 0.85), cx=0.38, cy=0.3, reach=0.95))
    else:
        art.fill(mask, colour)


# heads: each draws its creature and says where the face goes ------------------------------
def head_round(art, cx=90, cy=104, rx=56, ry=52):
    m = art.ellipse((cx - rx, cy - ry, cx + rx, cy + ry))
    return m, {"cx": cx, "eye_y": cy - 8, "eye_dx": 21, "eye_r": 11, "mouth_y": cy + 22, "top": cy - ry,
               "left": cx - rx, "right": cx + rx, "chin": cy + ry}


def draw_kind(art, kind, c):
    light = lighter(c, 0.55)
    if kind == "cat":
        ears = union(art.polygon([(40, 78), (48, 30), (80, 58)]), art.polygon([(140, 78), (132, 30), (100, 58)]))
        part(art, grow(ears, art.s(3)), c)
        art.fill(union(art.polygon([(50, 70), (54, 44), (72, 60)]), art.polygon([(130, 70), (126, 44), (108, 60)])),
                 (255, 170, 190))
        m, a = head_round(art)
        part(art, m, c)
        art.fill(art.polygon([(84, 114), (96, 114), (90, 121)]), (255, 120, 150))
        for sx in (-1, 1):
            for dy in (-4, 4):
                art.fill(art.line_mask([(90 + sx * 30, 118 + dy * 0.6), (90 + sx * 52, 114 + dy * 1.6)], 2.2), INK)
        a["mouth_y"] = 128
    elif kind == "bear":
        ears = union(art.circle(46, 58, 20), art.circle(134, 58, 20))
        part(art, ears, c)
        art.fill(union(art.circle(46, 58, 10), art.circle(134, 58, 10)), light)
        m, a = head_round(art)
        part(art, m, c)
        muzzle = art.ellipse((64, 104, 116, 144))
        art.fill(muzzle, light)
        art.fill(art.ellipse((82, 108, 98, 119)), INK)
        a["mouth_y"] = 128
    elif kind == "bunny":
        ears = union(art.ellipse((52, 8, 80, 84)), art.ellipse((100, 8, 128, 84)))
        part(art, ears, c)
        art.fill(union(art.ellipse((59, 20, 73, 76)), art.ellipse((107, 20, 121, 76))), (255, 180, 200))
        m, a = head_round(art, cy=112, ry=48)
        part(art, m, c)
        art.fill(art.ellipse((84, 122, 96, 130)), (255, 120, 150))
        a["mouth_y"] = 138
        a["teeth"] = True
    elif kind == "frog":
        bumps = union(art.circle(58, 66, 24), art.circle(122, 66, 24))
        m = union(art.ellipse((28, 70, 152, 156)), bumps)
        part(art, m, c)
        a = {"cx": 90, "eye_y": 64, "eye_dx": 32, "eye_r": 13, "mouth_y": 120, "top": 44, "left": 28, "right": 152,
             "chin": 156, "mouth_w": 1.6}
        art.fill(union(art.ellipse((46, 112, 62, 122)), art.ellipse((118, 112, 134, 122))), darker(c, 0.8), 0.5)
    elif kind == "owl":
        tufts = union(art.polygon([(38, 70), (44, 28), (74, 52)]), art.polygon([(142, 70), (136, 28), (106, 52)]))
        body = art.ellipse((34, 42, 146, 168))
        part(art, union(body, grow(tufts, art.s(3))), c)
        belly = art.ellipse((56, 110, 124, 168))
        art.fill(intersect(belly, body), light, 0.9)
        for sx in (-1, 1):
            disc = art.circle(90 + sx * 24, 88, 22)
            art.fill(grow(disc, art.s(2)), darker(c, 0.7))
            art.fill(disc, lighter(c, 0.75))
        beak = art.polygon([(82, 104), (98, 104), (90, 120)])
        part(art, beak, (255, 180, 40), ow=2.5, shade=False)
        a = {"cx": 90, "eye_y": 88, "eye_dx": 24, "eye_r": 12, "mouth_y": None, "top": 42, "left": 34, "right": 146,
             "chin": 168}
    elif kind == "robot":
        ant = union(art.rrect((87, 26, 93, 50), 3), art.circle(90, 24, 8))
        part(art, ant, (200, 205, 220), ow=3)
        art.fill(art.circle(90, 24, 5), (255, 80, 80))
        ears = union(art.rrect((26, 88, 44, 122), 5), art.rrect((136, 88, 154, 122), 5))
        part(art, ears, darker(c, 0.8), ow=3)
        m = art.rrect((38, 48, 142, 156), 26)
        part(art, m, c)
        screen = art.rrect((50, 64, 130, 112), 16)
        art.fill(grow(screen, art.s(2)), INK)
        art.fill(screen, (30, 40, 80))
        for x, y in ((46, 54), (134, 54), (46, 150), (134, 150)):
            art.fill(art.circle(x, y - 2, 3), darker(c, 0.6))
        a = {"cx": 90, "eye_y": 88, "eye_dx": 20, "eye_r": 10, "mouth_y": 132, "top": 48, "left": 38, "right": 142,
             "chin": 156, "glow_eyes": True, "mouth_w": 1.1}
    elif kind == "monster":
        horns = union(art.polygon([(52, 70), (42, 26), (74, 58)]), art.polygon([(128, 70), (138, 26), (106, 58)]))
        part(art, grow(horns, art.s(2)), (255, 245, 220), ow=3.5)
        m = union(art.ellipse((30, 52, 150, 166)),
                  *[art.circle(x, 150, 14) for x in (48, 72, 96, 120)])
        m = intersect(m, art.rrect((0, 0, SIZE, 164), 0))
        part(art, m, c)
        for x, y, r in ((52, 122, 6), (128, 96, 5), (120, 138, 4)):
            art.fill(art.circle(x, y, r), darker(c, 0.78))
        a = {"cx": 90, "eye_y": 92, "eye_dx": 0, "eye_r": 20, "mouth_y": 130, "top": 52, "left": 30, "right": 150,
             "chin": 164, "cyclops": True, "fangs": True}
    elif kind == "alien":
        for sx in (-1, 1):
            stalk = art.line_mask([(90 + sx * 18, 56), (90 + sx * 34, 22)], 4)
            part(art, union(stalk, art.circle(90 + sx * 34, 20, 8)), c, ow=3)
        m = union(art.ellipse((34, 44, 146, 150)), art.ellipse((56, 100, 124, 166)))
        part(art, m, c)
        a = {"cx": 90, "eye_y": 96, "eye_dx": 26, "eye_r": 14, "mouth_y": 140, "top": 44, "left": 34, "right": 146,
             "chin": 166, "alien": True, "mouth_w": 0.7}
    elif kind == "dog":
        m, a = head_round(art, ry=54)
        part(art, m, c)
        ears = union(art.ellipse((22, 56, 56, 128)), art.ellipse((124, 56, 158, 128)))
        part(art, ears, darker(c, 0.75))
        spot = intersect(art.circle(116, 80, 22), m)
        art.fill(spot, lighter(c, 0.35))
        muzzle = art.ellipse((62, 104, 118, 146))
        art.fill(muzzle, light)
        art.fill(art.ellipse((80, 104, 100, 118)), INK)
        art.fill(art.circle(86, 108, 3), WHITE, 0.7)
        a["mouth_y"] = 130
        a["tongue"] = True
    elif kind == "panda":
        ears = union(art.circle(44, 58, 20), art.circle(136, 58, 20))
        part(art, ears, darker(c, 0.45))
        m, a = head_round(art)
        part(art, m, lighter(c, 0.8))
        for sx in (-1, 1):
            patch = art.ellipse((90 + sx * 21 - 17, 80, 90 + sx * 21 + 17, 114))
            art.fill(patch, darker(c, 0.5))
        art.fill(art.ellipse((82, 108, 98, 118)), INK)
        a["mouth_y"] = 128
        a["eye_light"] = True
    elif kind == "fox":
        ears = union(art.polygon([(34, 86), (42, 24), (84, 60)]), art.polygon([(146, 86), (138, 24), (96, 60)]))
        part(art, grow(ears, art.s(2)), c)
        art.fill(union(art.polygon([(46, 72), (48, 40), (72, 60)]), art.polygon([(134, 72), (132, 40), (108, 60)])),
                 (255, 240, 230))
        m = union(art.ellipse((32, 56, 148, 150)), art.polygon([(50, 120), (130, 120), (90, 160)]))
        part(art, m, c)
        cheeks = union(art.ellipse((40, 104, 92, 150)), art.ellipse((88, 104, 140, 150)),
                       art.polygon([(56, 130), (124, 130), (90, 158)]))
        art.fill(intersect(cheeks, m), (255, 248, 240))
        art.fill(art.ellipse((83, 142, 97, 152)), INK)
        a = {"cx": 90, "eye_y": 94, "eye_dx": 22, "eye_r": 10, "mouth_y": 130, "top": 56, "left": 32, "right": 148,
             "chin": 160, "mouth_w": 0.8}
    else:  # chick
        tuft = union(art.ellipse((80, 26, 92, 52)), art.ellipse((90, 30, 104, 54)))
        part(art, tuft, c, ow=3)
        wings = union(art.ellipse((22, 100, 58, 146)), art.ellipse((122, 100, 158, 146)))
        part(art, wings, darker(c, 0.85))
        m = art.ellipse((36, 46, 144, 166))
        part(art, m, c)
        beak = union(art.polygon([(76, 108), (104, 108), (90, 124)]))
        part(art, grow(beak, art.s(2)), (255, 150, 30), ow=2.5, shade=False)
        a = {"cx": 90, "eye_y": 92, "eye_dx": 22, "eye_r": 11, "mouth_y": None, "top": 46, "left": 36, "right": 144,
             "chin": 166}
    return a


# faces ------------------------------------------------------------------------------------
def eyes(art, a, style, body):
    cx, y, dx, r = a["cx"], a["eye_y"], a["eye_dx"], a["eye_r"]
    pupil = (40, 200, 255) if a.get("glow_eyes") else INK
    if a.get("cyclops"):
        w = art.circle(cx, y, r)
        art.fill(grow(w, art.s(3)), INK)
        art.fill(w, WHITE)
        art.fill(art.circle(cx + 2, y + 2, r * 0.5), rgrad((120, 220, 120), (20, 110, 40)))
        art.fill(art.circle(cx + 2, y + 2, r * 0.26), INK)
        art.fill(art.circle(cx - r * 0.2, y - r * 0.3, r * 0.18), WHITE)
        return
    if a.get("alien"):
        for sx in (-1, 1):
            e = art.ellipse((cx + sx * dx - r, y - r * 0.75, cx + sx * dx + r, y + r * 0.75))
            art.fill(e, INK)
            art.fill(art.circle(cx + sx * dx - r * 0.35, y - r * 0.25, r * 0.28), WHITE)
        return
    xs = [cx - dx, cx + dx]
    for i, x in enumerate(xs):
        st = style
        if style == "wink" and i == 1:
            st = "happy"
        elif style == "wink":
            st = "dot"
        if a.get("eye_light") and st in ("happy",):
            st = "dot"
        if st == "dot":
            art.fill(art.ellipse((x - r * 0.62, y - r * 0.85, x + r * 0.62, y + r * 0.85)), pupil)
            art.fill(art.circle(x - r * 0.2, y - r * 0.35, r * 0.25), WHITE)
        elif st in ("big", "sparkle"):
            w = art.circle(x, y, r * 1.15)
            art.fill(grow(w, art.s(2.5)), INK)
            art.fill(w, WHITE)
            art.fill(art.circle(x + r * 0.15, y + r * 0.15, r * 0.72), pupil)
            art.fill(art.circle(x - r * 0.15, y - r * 0.2, r * 0.3), WHITE)
            if st == "sparkle":
                art.fill(art.circle(x + r * 0.4, y + r * 0.45, r * 0.14), WHITE)
                art.fill(art.polygon(star_points(x + r * 1.2, y - r * 1.1, r * 0.5, 0.35, 4)), WHITE)
        elif st == "happy":
            art.fill(art.arc_mask((x - r * 0.9, y - r * 0.5, x + r * 0.9, y + r * 1.1), 200, 340, 3.6), pupil)
        elif st == "sleepy":
            w = art.circle(x, y, r * 0.95)
            art.fill(grow(w, art.s(2)), INK)
            art.fill(w, WHITE)
            art.fill(art.circle(x, y + r * 0.25, r * 0.55), pupil)
            lid = intersect(grow(w, art.s(2)), art.rrect((x - r * 2, y - r * 2, x + r * 2, y - r * 0.05), 0))
            art.fill(lid, darker(body, 0.92) if not a.get("eye_light") else (235, 235, 240))
            art.fill(art.line_mask([(x - r, y - r * 0.05), (x + r, y - r * 0.05)], 2.5), INK)


def mouth(art, a, style, c):
    y = a.get("mouth_y")
    if y is None:
        return
    cx = a["cx"]
    w = 15 * a.get("mouth_w", 1.0)
    if a.get("fangs"):
        style = "grin"
    if a.get("teeth"):
        style = "smile"
        art.fill(art.rrect((cx - 6, y + 2, cx + 6, y + 12), 2), WHITE)
        art.fill(art.rrect((cx - 6, y + 2, cx + 6, y + 12), 2), INK, 0.15)
    if style == "smile":
        art.fill(art.arc_mask((cx - w, y - w * 0.8, cx + w, y + w * 0.6), 20, 160, 3.4), INK)
    elif style in ("grin", "tongue", "teeth"):
        m = art.draw_mask(lambda d, k: d.chord([k(cx - w), k(y - w * 0.9), k(cx + w), k(y + w * 0.95)], 0, 180, fill=255))
        art.fill(grow(m, art.s(2.5)), INK)
        art.fill(m, (150, 30, 50))
        if style == "teeth":
            art.fill(intersect(m, art.rrect((cx - w, y - 2, cx + w, y + 4), 0)), WHITE)
        else:
            art.fill(intersect(m, art.ellipse((cx - w * 0.6, y + w * 0.3, cx + w * 0.6, y + w * 1.3))), (255, 120, 140))
        if a.get("fangs"):
            for sx in (-1, 1):
                art.fill(art.polygon([(cx + sx * w * 0.55 - 4, y), (cx + sx * w * 0.55 + 4, y), (cx + sx * w * 0.55, y + 8)]),
                         WHITE)
    elif style == "o":
        m = art.ellipse((cx - 6, y - 4, cx + 6, y + 10))
        art.fill(grow(m, art.s(2.5)), INK)
        art.fill(m, (150, 30, 50))
    elif style == "cat":
        for sx in (-1, 1):
            art.fill(art.arc_mask((cx + sx * 7 - 7, y - 7, cx + sx * 7 + 7, y + 5), 20, 160, 3), INK)
    if a.get("tongue") and style != "o":
        t = art.ellipse((cx - 7, y + 2, cx + 7, y + 20))
        art.fill(grow(t, art.s(2)), (160, 30, 60))
        art.fill(t, (255, 120, 150))
        art.fill(art.line_mask([(cx, y + 6), (cx, y + 14)], 1.5), (200, 60, 90))


def cheeks(art, a):
    if a.get("alien") or a.get("cyclops") or a.get("glow_eyes"):
        return
    y = a["eye_y"] + a["eye_r"] + 10
    for sx in (-1, 1):
        x = a["cx"] + sx * (a["eye_dx"] + 14)
        art.fill(art.ellipse((x - 9, y - 5, x + 9, y + 5)), (255, 110, 130), 0.5)


# accessories --------------------------------------------------------------------------------
def accessory(art, a, kind, body):
    cx, top = a["cx"], a["top"]
    accent = (255, 70, 110) if body[0] < 200 or body[1] > 150 else (60, 130, 255)
    if kind == "bow":
        x, y = a["right"] - 22, top + 10
        m = union(art.polygon([(x, y), (x - 22, y - 14), (x - 22, y + 14)]), art.polygon([(x, y), (x + 22, y - 14), (x + 22, y + 14)]))
        m = grow(m, art.s(2))
        part(art, m, accent, ow=3)
        part(art, art.circle(x, y, 6), lighter(accent, 0.3), ow=2.5)
    elif kind == "party":
        pts = [(cx - 20, top + 8), (cx + 20, top + 8), (cx + 2, top - 34)]
        hat = grow(art.polygon(pts), art.s(2))
        part(art, hat, (120, 90, 240) if accent[0] > 200 else (255, 120, 40), ow=3)
        for t in (0.3, 0.65):
            y = top + 8 - 42 * t
            half = 20 * (1 - t)
            art.fill(intersect(hat, art.rrect((cx - half - 4, y - 3, cx + half + 4, y + 3), 0)), (255, 240, 80))
        part(art, art.circle(cx + 2, top - 36, 7), (255, 240, 80), ow=2.5)
    elif kind == "glasses":
        y, dx, r = a["eye_y"], a["eye_dx"], a["eye_r"] + 7
        if a.get("cyclops"):
            ring = subtract(art.circle(cx, y, r + 9), art.circle(cx, y, r + 4))
        else:
            ring = union(subtract(art.circle(cx - dx, y, r), art.circle(cx - dx, y, r - 4)),
                         subtract(art.circle(cx + dx, y, r), art.circle(cx + dx, y, r - 4)),
                         art.rrect((cx - dx + r - 2, y - 3, cx + dx - r + 2, y + 1), 2))
        art.fill(ring, INK)
    elif kind == "headphones":
        band = art.arc_mask((a["left"] - 2, top - 18, a["right"] + 2, top + 96), 195, 345, 8)
        art.fill(grow(band, art.s(2.5)), INK)
        art.fill(band, (70, 70, 90))
        for x in (a["left"] + 2, a["right"] - 2):
            cup = art.rrect((x - 12, a["eye_y"] - 6, x + 12, a["eye_y"] + 30), 10)
            part(art, cup, accent, ow=3)
    elif kind == "flower":
        x, y = a["left"] + 26, top + 12
        petals = union(*[art.circle(x + 11 * dx, y + 11 * dy, 8) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1), (0.7, 0.7), (-0.7, -0.7), (0.7, -0.7), (-0.7, 0.7))])
        part(art, petals, (255, 255, 255), ow=2.5)
        part(art, art.circle(x, y, 7), (255, 200, 40), ow=2.5)
    elif kind == "cap":
        cap = art.draw_mask(lambda d, k: d.chord([k(cx - 40), k(top - 16), k(cx + 40), k(top + 44)], 180, 360, fill=255))
        brim = art.rrect((cx - 6, top + 6, cx + 58, top + 18), 6)
        m = union(cap, brim)
        col = (60, 120, 240) if accent[0] > 200 else (240, 70, 70)
        part(art, m, col, ow=3)
        part(art, art.circle(cx, top - 16, 5), lighter(col, 0.4), ow=2)
    elif kind == "bowtie":
        y = min(a["chin"] + 2, SIZE - 14)
        m = union(art.polygon([(cx, y), (cx - 20, y - 11), (cx - 20, y + 11)]), art.polygon([(cx, y), (cx + 20, y - 11), (cx + 20, y + 11)]))
        part(art, grow(m, art.s(2)), accent, ow=3)
        part(art, art.circle(cx, y, 5), darker(accent, 0.8), ow=2)
    elif kind == "crown":
        y = top + 4
        pts = [(cx - 22, y), (cx - 24, y - 24), (cx - 11, y - 12), (cx, y - 30), (cx + 11, y - 12), (cx + 24, y - 24), (cx + 22, y)]
        part(art, grow(art.polygon(pts), art.s(2)), (255, 214, 40), ow=3)
        art.fill(art.circle(cx, y - 7, 4), (255, 70, 90))
    elif kind == "star":
        x, y = a["right"] - 16, top + 6
        m = grow(art.polygon(star_points(x, y, 17, 0.48)), art.s(1.5))
        part(art, m, (255, 230, 60), ow=3)


def avatar(n):
    t = traits(n)
    art = Art(SIZE, SIZE, 4)
    tile = art.rrect((2, 2, SIZE - 2, SIZE - 2), 34)
    art.fill(tile, vgrad(lighter(t["tile"], 0.35), t["tile"], darker(t["tile"], 0.85)))
    # A soft light behind the head and a ring of dots give the tile some depth.
    art.glow(intersect(art.circle(90, 92, 60), tile), 30, (255, 255, 255), 0.55)
    character = art.img
    art.img = Image.new("RGBA", art.size, (0, 0, 0, 0))
    a = draw_kind(art, t["kind"], t["body"])
    if t["cheeks"]:
        cheeks(art, a)
    eyes(art, a, t["eyes"], t["body"])
    mouth(art, a, t["mouth"], t["body"])
    accessory(art, a, t["accessory"], t["body"])
    drawn = art.img
    art.img = character
    # The creature stays inside the tile: anything past its rounded corners is cut off.
    alpha = intersect(drawn.getchannel("A"), tile)
    drawn.putalpha(alpha)
    shade = intersect(art.offset(alpha, 0, 4).filter(ImageFilter.GaussianBlur(art.s(3))), tile)
    art.fill(shade, (10, 16, 60), 0.3)
    art.img.alpha_composite(drawn)
    gloss(art, art.rrect((10, 6, SIZE - 10, 70), 28), 50)
    return art.finish()


_cache = {}


def cached(n):
    if n not in _cache:
        _cache[n] = avatar(n)
    return _cache[n]


def sheet():
    out = Image.new("RGBA", (SHEET_FRAME * 12, SHEET_FRAME * 12), (0, 0, 0, 0))
    for n in range(1, 145):
        small = cached(n).convert("RGBa").resize((SHEET_FRAME, SHEET_FRAME), Image.LANCZOS).convert("RGBA")
        i = n - 1
        out.paste(small, ((i % 12) * SHEET_FRAME, (i // 12) * SHEET_FRAME))
    return out


IMAGES = {f"avatars/{n}.png": (lambda n=n: cached(n)) for n in range(1, 145)}
IMAGES["avatars/all_sheet.png"] = sheet
