# Pictures of the menu pages and overlays: the no-money popup, the coins page offer, login,
# private room buttons, settings switches, the help text and the rating prompt.
from . import icons
from .canvas import Art, darker, grow, intersect, subtract, vgrad
from .help_text import help_text
from .icons import INK, WHITE, gloss, outline
from .text import fit_size, label, plain_text, text_mask
from .widgets import GREEN, ORANGE, PAD, PURPLE, SKY, SLATE, candy, icon_button, panel, slab, text_button


def title_text(text, w, h, size, top=(255, 255, 255), bottom=(210, 222, 255), ink=INK):
    """Heading lettering: a white halo, a dark rim and a light gradient face."""
    art = Art(w, h, 3)
    size = fit_size(text, "extrabold", size, w - 60)
    core = text_mask(art, text, "extrabold", size, w / 2, h / 2)
    fat = grow(core, art.s(max(6, size * 0.09)))
    art.shadow(fat, dy=8, blur=8, opacity=0.5)
    art.fill(fat, ink)
    art.fill(core, vgrad(top, bottom))
    art.fill(intersect(core, art.rrect((0, 0, w, h / 2 - 4), 0)), WHITE, 0.25)
    return art


def nomoneytext():
    return title_text("אין לך מספיק מטבעות", 1000, 220, 92, top=(255, 252, 190), bottom=(255, 214, 40)).finish()


def labelled_icon_button(w, h, text, base, draw_icon):
    """A candy button with an icon at its right end (where Hebrew starts) and a label beside it."""
    art = Art(w, h, 3)
    depth = max(8, h * 0.07)
    candy(art, (PAD, PAD, w - PAD, h - PAD), base, depth=depth)
    fh = h - 2 * PAD - depth
    cy = PAD + fh / 2
    icx = w - PAD - 24 - fh * 0.34
    draw_icon(art, icx, cy, fh * 0.62)
    left, right = PAD + 28, icx - fh * 0.36 - 10
    size = fit_size(text, "extrabold", fh * 0.46, right - left)
    label(art, text, (left + right) / 2, cy, size, outline=darker(base, 0.4))
    return art.finish()


def video_badge(art, cx, cy, size):
    s = size
    m = art.circle(cx, cy, s * 0.42)
    art.shadow(m, dy=4, blur=5, opacity=0.35)
    outline(art, m, max(2, s * 0.05))
    art.fill(m, vgrad((190, 140, 255), (120, 70, 220)))
    gloss(art, art.ellipse((cx - s * 0.3, cy - s * 0.38, cx + s * 0.3, cy - s * 0.02)), 100)
    icons.play(art, cx + s * 0.04, cy, s * 0.48)


def item1():
    w, h = 1080, 280
    art = Art(w, h, 2)
    box = (24, PAD + 4, w - 24, h - 36)
    panel(art, box, (255, 255, 255), (222, 230, 255), r=50, ow=6, border=((255, 214, 40), 6))
    cy = (box[1] + box[3]) / 2
    # Right end: the video; left end: the reward.
    video_badge(art, w - 130, cy, 150)
    for i, (dx, dy) in enumerate(((0, 26), (0, 8), (0, -10))):
        art.shadow(art.circle(130 + dx, cy + dy, 52), dy=2, blur=3, opacity=0.3)
        icons.coin(art, 150 + dx - 20, cy + dy + 4, 52, ow=5)
    icons.coin(art, 212, cy - 34, 36, ow=4)
    lines = ["צפה בסרטון", "וקבל 100 מטבעות"]
    size = min(fit_size(t, "extrabold", 70, 560) for t in lines)
    tx = w / 2 + 10
    plain_text(art, lines[0], tx, cy - size * 0.62, size, "extrabold", (40, 50, 130), align="center")
    label(art, lines[1], tx, cy + size * 0.62, size, "extrabold", fill=(255, 224, 40), outline=(150, 80, 0),
          outline_w=6, shadow=False)
    return art.finish()


def textbox():
    w, h = 880, 160
    art = Art(w, h, 3)
    box = (PAD, PAD, w - PAD, h - PAD - 4)
    m = slab(art, box, 40, (255, 255, 255), ow=6, dy=6, blur=8, opacity=0.45)
    # Pressed-in look: a soft grey shade along the inner top edge.
    top_shade = subtract(m, art.offset(m, 0, 10))
    art.fill(top_shade, (170, 180, 210), 0.55)
    ring = subtract(m, art.rrect((box[0] + 6, box[1] + 6, box[2] - 6, box[3] - 6), 34))
    art.fill(ring, (120, 150, 255), 0.6)
    return art.finish()


def sound_button(on, music):
    base = (60, 200, 90) if on else SLATE
    if music:
        draw = lambda a, x, y, s: icons.note(a, x, y, s, on=on)  # noqa: E731
    else:
        draw = lambda a, x, y, s: icons.speaker(a, x, y, s, on=on)  # noqa: E731
    return icon_button(200, 200, base, draw, r=48)


def help_button():
    return icon_button(200, 200, PURPLE, lambda a, x, y, s: icons.question(a, x, y, s * 1.05), r=48)


def camera_button():
    return icon_button(200, 200, (236, 90, 140), lambda a, x, y, s: icons.camera(a, x, y, s * 1.1), r=48)


def fivestarpopup():
    w, h = 940, 600
    art = Art(w, h, 2)
    box = (PAD + 6, PAD + 6, w - PAD - 6, h - PAD - 10)
    panel(art, box, (255, 255, 255), (214, 224, 255), r=60, ow=7, border=((255, 214, 40), 8))
    # Five stars on a gentle arch, the middle one highest and largest.
    xs = [w / 2 + k * 150 for k in (-2, -1, 0, 1, 2)]
    for k, x in zip((-2, -1, 0, 1, 2), xs):
        r = 70 if k == 0 else 60
        y = 150 + abs(k) * 18
        art.shadow(art.circle(x, y, r * 0.7), dy=5, blur=6, opacity=0.3)
        icons.star(art, x, y, r)
    lines = ["נהנית מהמשחק?", "דרג אותנו!"]
    size = fit_size(lines[0], "extrabold", 92, 760)
    label(art, lines[0], w / 2, 330, size, fill=(60, 72, 190), outline=WHITE, outline_w=4, shadow=False)
    label(art, lines[1], w / 2, 450, size, fill=(255, 150, 30), outline=(120, 60, 0), outline_w=6, shadow=False)
    return art.finish()


def help_image():
    return help_text()


IMAGES = {
    "ui/nomoneytext.png": nomoneytext,
    "ui/gotostore.png": lambda: labelled_icon_button(500, 180, "לחנות", ORANGE,
                                                     lambda a, x, y, s: icons.shop_bag(a, x, y, s)),
    "ui/watchvideo.png": lambda: labelled_icon_button(500, 180, "צפה בסרטון", GREEN,
                                                      lambda a, x, y, s: icons.play(a, x, y, s * 0.85)),
    "ui/item1.png": item1,
    "ui/choose_nickname_text.png": lambda: title_text("בחר כינוי", 820, 230, 140).finish(),
    "ui/textbox.png": textbox,
    "ui/loginbutt.png": lambda: text_button(520, 180, "אישור", GREEN),
    "ui/joinbutt.png": lambda: text_button(440, 170, "הצטרף", SKY),
    "ui/createbutt.png": lambda: text_button(440, 170, "צור חדר", ORANGE),
    "ui/startgame.png": lambda: text_button(640, 190, "התחל משחק", GREEN),
    "ui/soundon.png": lambda: sound_button(True, False),
    "ui/soundoff.png": lambda: sound_button(False, False),
    "ui/musicon.png": lambda: sound_button(True, True),
    "ui/musicoff.png": lambda: sound_button(False, True),
    "ui/help.png": help_button,
    "ui/instagram.png": camera_button,
    "ui/help_text_new.png": help_image,
    "ui/exitbutt.png": lambda: text_button(520, 180, "הבנתי", GREEN),
    "ui/fivestarpopup.png": fivestarpopup,
    "ui/yallabutt.png": lambda: text_button(400, 170, "יאללה", GREEN),
    "ui/nothanksbutt.png": lambda: text_button(400, 170, "לא תודה", SLATE),
}
