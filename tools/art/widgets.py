# The building blocks of the interface pictures: candy buttons with a pressed-in depth edge,
# outlined panels and pills, so every screen shares the same rounded, glossy look.
from .canvas import Art, darker, grow, lighter, shrink, subtract, union, vgrad
from .icons import INK, gloss, outline
from .text import fit_size, label

PAD = 14  # room for the outline and the soft shadow around every shape

# Button colours: one base each; lighter and darker shades are derived from it.
ORANGE = (255, 150, 30)
GREEN = (80, 200, 50)
PURPLE = (150, 90, 240)
PINK = (250, 80, 150)
TEAL = (30, 190, 200)
GOLDEN = (255, 200, 30)
RED = (235, 50, 60)
SKY = (60, 160, 255)
SLATE = (130, 145, 185)


def candy(art, box, base, r=None, depth=10, ow=6, ink=INK, shine=True):
    """A raised button body; returns the face's mask (the part above the depth edge)."""
    x0, y0, x1, y1 = box
    r = r if r is not None else min(x1 - x0, y1 - y0) * 0.32
    face = art.rrect((x0, y0, x1, y1 - depth), r)
    edge = art.rrect((x0, y0 + depth, x1, y1), r)
    whole = union(face, edge)
    art.shadow(whole, dy=6, blur=8, opacity=0.4)
    outline(art, whole, ow, ink)
    art.fill(edge, darker(base, 0.62))
    art.fill(face, vgrad(lighter(base, 0.42), base, darker(base, 0.86)))
    if shine:
        inset = max(4, (y1 - y0) * 0.07)
        hl = art.rrect((x0 + inset * 1.6, y0 + inset, x1 - inset * 1.6, y0 + (y1 - depth - y0) * 0.5), r * 0.7)
        gloss(art, hl, 120)
    return face


def text_button(w, h, text, base, size=None, weight="extrabold", ss=3):
    art = Art(w, h, ss)
    depth = max(8, h * 0.07)
    candy(art, (PAD, PAD, w - PAD, h - PAD), base, depth=depth)
    face_h = h - 2 * PAD - depth
    size = size or face_h * 0.5
    size = fit_size(text, weight, size, (w - 2 * PAD) * 0.8)
    label(art, text, w / 2, PAD + face_h / 2, size, weight, outline=darker(base, 0.4))
    return art.finish()


def icon_button(w, h, base, draw_icon, ss=3, r=None):
    """A square candy button; draw_icon(art, cx, cy, size) paints its symbol."""
    art = Art(w, h, ss)
    depth = max(8, h * 0.06)
    candy(art, (PAD, PAD, w - PAD, h - PAD), base, depth=depth, r=r)
    face = h - 2 * PAD - depth
    draw_icon(art, w / 2, PAD + face / 2, face * 0.62)
    return art.finish()


def round_button(d, base, draw_icon, ss=3):
    """A round raised button (settings, back, close)."""
    art = Art(d, d, ss)
    depth = max(6, d * 0.05)
    r = (d - 2 * PAD) / 2
    candy(art, (PAD, PAD, d - PAD, d - PAD), base, r=r, depth=depth)
    face = d - 2 * PAD - depth
    draw_icon(art, d / 2, PAD + face / 2, face * 0.6)
    return art.finish()


def slab(art, box, r, paint, ow=6, dy=6, blur=8, opacity=0.5):
    """An outlined rounded block with a soft shadow: frames, cards, fields."""
    m = art.rrect(box, r)
    art.shadow(m, dy=dy, blur=blur, opacity=opacity)
    outline(art, m, ow)
    art.fill(m, paint)
    return m


def dark_pill(art, box, accent):
    """The dark pill with a coloured rim that counters and reward badges sit on."""
    rr = (box[3] - box[1]) / 2
    m = slab(art, box, rr, vgrad((22, 28, 90), (42, 54, 146)), ow=5, dy=5, blur=6, opacity=0.45)
    ring = subtract(m, art.rrect((box[0] + 4, box[1] + 4, box[2] - 4, box[3] - 4), rr - 4))
    art.fill(ring, accent, 0.9)
    return m


def avatar_frame(d, ring_top, ring_bottom, inner, r=44):
    """A rounded-square frame with a dark well, behind an avatar that is laid on top."""
    art = Art(d, d, 3)
    box = (PAD, PAD, d - PAD, d - PAD)
    slab(art, box, r, vgrad(ring_top, ring_bottom), ow=6, dy=6, blur=8, opacity=0.5)
    inner_m = art.rrect((PAD + 16, PAD + 16, d - PAD - 16, d - PAD - 16), r - 12)
    art.fill(grow(inner_m, art.s(4)), darker(ring_bottom, 0.6))
    art.fill(inner_m, vgrad(*inner))
    gloss(art, art.rrect((PAD + 8, PAD + 4, d - PAD - 8, d / 2), r - 8), 80)
    return art.finish()


def panel(art, box, fill_top, fill_bottom, r=40, ow=6, ink=INK, border=None, shadow=True):
    m = art.rrect(box, r)
    if shadow:
        art.shadow(m, dy=10, blur=16, opacity=0.45)
    outline(art, m, ow, ink)
    art.fill(m, vgrad(fill_top, fill_bottom))
    if border:
        inner = art.rrect((box[0] + ow + 2, box[1] + ow + 2, box[2] - ow - 2, box[3] - ow - 2), max(4, r - ow))
        art.fill(subtract(inner, shrink(inner, art.s(border[1]))), border[0], border[2] if len(border) > 2 else 1.0)
    return m
