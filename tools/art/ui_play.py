# Pictures of play and its results: the clock face, the four answer bars and their right/wrong
# states, the match screen's crown, chat and magnifier, and the game-over cards, badges, headlines.
import math

from . import icons
from .canvas import Art, darker, grow, intersect, lighter, rgrad, union, vgrad
from .icons import INK, WHITE, gloss, outline
from .text import fit_size, text_mask
from .widgets import PAD, avatar_frame, dark_pill, round_button, slab

BAR_W, BAR_H = 1000, 150

# Light fills, so the dark option text on them reads well; the right/wrong states are strong
# colours because the game turns the text white on them.
OPTION_COLOURS = [
    (255, 236, 150),  # butter yellow
    (176, 226, 255),  # sky
    (255, 196, 222),  # candy pink
    (218, 204, 255),  # lavender
]


def bar(base, deep=False, mark=None):
    art = Art(BAR_W, BAR_H, 3)
    depth = 10
    box = (PAD, PAD, BAR_W - PAD, BAR_H - PAD)
    x0, y0, x1, y1 = box
    r = (y1 - y0 - depth) / 2
    face = art.rrect((x0, y0, x1, y1 - depth), r)
    edge = art.rrect((x0, y0 + depth, x1, y1), r)
    whole = union(face, edge)
    art.shadow(whole, dy=6, blur=8, opacity=0.4)
    outline(art, whole, 5)
    art.fill(edge, darker(base, 0.68 if deep else 0.78))
    if deep:
        art.fill(face, vgrad(lighter(base, 0.3), base, darker(base, 0.85)))
    else:
        art.fill(face, vgrad(lighter(base, 0.6), base, darker(base, 0.95)))
    hl = art.rrect((x0 + 30, y0 + 8, x1 - 30, y0 + (y1 - depth - y0) * 0.42), r * 0.6)
    gloss(art, hl, 110 if deep else 150)
    cy = (y0 + y1 - depth) / 2
    if mark:
        # The mark sits at the left end; the option text is right-aligned and keeps clear of it.
        mx = x0 + 22 + 34
        disc = art.circle(mx, cy, 36)
        art.fill(grow(disc, art.s(4)), darker(base, 0.45))
        art.fill(disc, WHITE)
        if mark == "check":
            m = art.line_mask([(mx - 17, cy + 1), (mx - 5, cy + 14), (mx + 18, cy - 14)], 11)
        else:
            m = union(art.line_mask([(mx - 13, cy - 13), (mx + 13, cy + 13)], 11),
                      art.line_mask([(mx - 13, cy + 13), (mx + 13, cy - 13)], 11))
        art.fill(m, darker(base, 0.8))
    return art.finish()


def clockbg():
    d = 220
    art = Art(d, d, 4)
    cx, cy, r = d / 2, d / 2 + 14, 84
    # Two bells and a stem on top make it an alarm clock.
    bells = union(art.draw_mask(lambda dr, k: dr.chord([k(cx - 92), k(cy - 108), k(cx - 36), k(cy - 52)], 180, 360, fill=255)),
                  art.draw_mask(lambda dr, k: dr.chord([k(cx + 36), k(cy - 108), k(cx + 92), k(cy - 52)], 180, 360, fill=255)))
    bells = intersect(bells, art.rrect((0, 0, d, cy - 62), 0))
    bells = grow(bells, art.s(2))
    stem = art.rrect((cx - 10, cy - r - 16, cx + 10, cy - r + 4), 4)
    rim = art.circle(cx, cy, r)
    whole = union(bells, stem, rim)
    art.shadow(whole, dy=6, blur=6, opacity=0.45)
    outline(art, whole, 6)
    art.fill(union(bells, stem), vgrad((255, 240, 120), (236, 160, 20)))
    art.fill(rim, vgrad((255, 130, 110), (214, 36, 60)))
    face = art.circle(cx, cy, r * 0.8)
    art.fill(grow(face, art.s(4)), (120, 16, 40))
    # A dark face: the clock's number is drawn on it in white.
    art.fill(face, rgrad((70, 88, 210), (24, 30, 110), cx=0.45, cy=0.35, reach=0.85))
    icons.clock_ticks(art, cx, cy, r, (170, 185, 255))
    gloss(art, art.ellipse((cx - r * 0.7, cy - r * 0.95, cx + r * 0.7, cy - r * 0.15)), 60)
    return art.finish()


def crown():
    art = Art(190, 150, 4)
    icons.crown(art, 95, 82, 140)
    return art.finish()


def chat():
    return round_button(150, (60, 200, 120), lambda a, x, y, s: icons.chat_bubble(a, x, y + 2, s * 1.05))


def search():
    art = Art(240, 240, 3)
    art.shadow(art.circle(110, 110, 80), dy=8, blur=10, opacity=0.35)
    icons.magnifier(art, 120, 120, 220)
    return art.finish()


def userimagebg():
    return avatar_frame(260, (130, 220, 255), (40, 120, 230), ((40, 52, 150), (72, 92, 214)))


def card(gold):
    w, h = 460, 700
    art = Art(w, h, 2)
    box = (PAD, PAD, w - PAD, h - PAD - 16)
    if gold:
        slab(art, box, 48, vgrad((255, 250, 170), (255, 214, 40), (228, 150, 16)), ow=7, dy=10, blur=14)
        inner_cols = ((255, 246, 196), (255, 208, 90))
        ray_col = (255, 255, 255)
    else:
        slab(art, box, 48, vgrad((196, 206, 230), (140, 154, 196), (100, 112, 160)), ow=7, dy=10, blur=14)
        inner_cols = ((120, 136, 196), (70, 84, 160))
        ray_col = (200, 210, 255)
    inner = art.rrect((PAD + 22, PAD + 22, w - PAD - 22, h - PAD - 38), 32)
    art.fill(grow(inner, art.s(4)), darker(inner_cols[1], 0.6))
    art.fill(inner, vgrad(*inner_cols))
    # Soft rays from behind the place where the avatar goes.
    cx, cy = w / 2, h * 0.34
    rays = art.new_mask()
    for i in range(14):
        a0 = 2 * math.pi * i / 14
        a1 = a0 + math.pi / 14
        pts = [(cx, cy), (cx + 900 * math.cos(a0), cy + 900 * math.sin(a0)), (cx + 900 * math.cos(a1), cy + 900 * math.sin(a1))]
        rays = union(rays, art.polygon(pts))
    art.fill(intersect(rays, inner), ray_col, 0.22 if gold else 0.12)
    glow = art.circle(cx, cy, 150)
    art.glow(intersect(glow, inner), 60, ray_col, 0.35 if gold else 0.18)
    gloss(art, art.rrect((PAD + 10, PAD + 8, w - PAD - 10, PAD + 80), 40), 70)
    if gold:
        for x, y, r in ((PAD + 62, PAD + 70, 26), (w - PAD - 60, PAD + 96, 18), (w - PAD - 66, h - PAD - 96, 24),
                        (PAD + 56, h - PAD - 126, 16)):
            icons.star(art, x, y, r, fill=(255, 255, 255), ink=(200, 130, 20), ow=3, shine=False)
    return art.finish()


def reward_badge(accent, kind):
    w, h = 300, 120
    art = Art(w, h, 3)
    box = (PAD + 36, PAD + 10, w - PAD, h - PAD - 4)
    dark_pill(art, box, accent)
    gloss(art, art.rrect((box[0] + 40, box[1] + 8, box[2] - 16, box[1] + 30), 12), 50)
    # The icon overhangs the left end; the number goes in the middle of the rest of the pill.
    if kind == "coin":
        art.shadow(art.circle(PAD + 44, h / 2, 44), dy=3, blur=4, opacity=0.35)
        icons.coin(art, PAD + 44, h / 2, 44)
    else:
        icons.trophy(art, PAD + 44, h / 2 + 2, 92)
    return art.finish()


def headline(text, top, mid, bottom, ink, stars_col=None, w=940, h=280):
    art = Art(w, h, 3)
    size = fit_size(text, "extrabold", 170, w - 120)
    core = text_mask(art, text, "extrabold", size, w / 2, h / 2 + 6)
    fat = grow(core, art.s(14))
    art.shadow(fat, dy=10, blur=10, opacity=0.5)
    outline(art, fat, 6)
    art.fill(fat, WHITE)
    art.fill(grow(core, art.s(4)), ink)
    art.fill(core, vgrad(top, mid, bottom))
    art.fill(intersect(core, art.rrect((0, 0, w, h / 2 - 4), 0)), WHITE, 0.3)
    if stars_col:
        for x, y, r in ((44, 70, 30), (w - 48, 64, 34), (70, 220, 18), (w - 70, 226, 20)):
            icons.star(art, x, y, r, fill=stars_col, shine=False)
    return art.finish()


IMAGES = {
    "ui/clockbg.png": clockbg,
    **{f"ui/option{i + 1}.png": (lambda c=c: bar(c)) for i, c in enumerate(OPTION_COLOURS)},
    "ui/rightoption.png": lambda: bar((70, 196, 40), deep=True, mark="check"),
    "ui/optionfalse.png": lambda: bar((226, 40, 40), deep=True, mark="cross"),
    "ui/crown.png": crown,
    "ui/chat.png": chat,
    "ui/search.png": search,
    "ui/userimagebg.png": userimagebg,
    "ui/winnerbg.png": lambda: card(True),
    "ui/loserbg.png": lambda: card(False),
    "ui/moneyrewardbg.png": lambda: reward_badge((255, 220, 40), "coin"),
    "ui/winsrewardbg.png": lambda: reward_badge((154, 255, 38), "trophy"),
    "ui/wintext.png": lambda: headline("ניצחת!", (255, 252, 170), (255, 226, 40), (244, 150, 16), (150, 70, 0),
                                       stars_col=(255, 240, 90)),
    "ui/losetext.png": lambda: headline("הפסדת", (230, 236, 255), (170, 184, 230), (110, 124, 190), INK),
    "ui/newrecordtext.png": lambda: headline("שיא חדש!", (255, 220, 240), (255, 110, 170), (220, 40, 110),
                                             (110, 0, 50), stars_col=(255, 236, 80)),
}
