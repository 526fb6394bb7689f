# Pictures of the screen background, the home screen's header and menu, and the buttons every
# screen borrows from it (back, close). Sizes are for a 1080-pixel-wide portrait screen.
import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from . import icons
from .canvas import Art, darker, grow, intersect, lighter, subtract, union, vgrad
from .icons import INK, gloss, outline
from .text import fit_size, font, label, text_mask
from .widgets import GOLDEN, ORANGE, PAD, PINK, PURPLE, RED, SKY, TEAL, avatar_frame, candy, dark_pill, panel, round_button

BLUE = (58, 74, 195)
SLATE_BLUE = (100, 120, 230)


def bg():
    w, h = 1080, 1920
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    cx, cy = w * 0.5, h * 0.4
    dx, dy = (xx - cx) / w, (yy - cy) / w
    dist = np.hypot(dx, dy)
    # Brighter in the middle, deeper towards the corners, averaging the game's blue.
    t = np.clip(dist / 1.05, 0, 1) ** 1.2
    inner, outer = np.array([86, 106, 228.0]), np.array([34, 44, 150.0])
    col = inner[None, None, :] * (1 - t[..., None]) + outer[None, None, :] * t[..., None]
    # Soft sunburst rays: smooth in angle, fading out near the centre so nothing sharp shows.
    ang = np.arctan2(dy, dx)
    rays = 0.5 + 0.5 * np.cos(18 * ang)
    rays = rays * rays * (3 - 2 * rays)
    fade = np.clip(dist / 0.18, 0, 1) * np.clip(1.4 - dist, 0, 1)
    col += (rays * fade * 10.0)[..., None]
    img = Image.fromarray(np.clip(col, 0, 255).astype(np.uint8), "RGB").convert("RGBA")

    # Faint question marks and dots scattered over it, blurred a little: the quiz theme.
    deco = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(deco)
    rng = np.random.default_rng(1918)
    f_cache = {}
    cells = 5, 8
    for gy in range(cells[1]):
        for gx in range(cells[0]):
            x = (gx + 0.5 + rng.uniform(-0.3, 0.3)) * w / cells[0]
            y = (gy + 0.5 + rng.uniform(-0.3, 0.3)) * h / cells[1]
            size = int(rng.uniform(90, 170))
            if (gx + gy) % 2 == 0:
                f = f_cache.setdefault(size, font("extrabold", size))
                glyph = Image.new("L", (size * 2, size * 2), 0)
                ImageDraw.Draw(glyph).text((size, size), "?", font=f, fill=255, anchor="mm")
                glyph = glyph.rotate(float(rng.uniform(-25, 25)), resample=Image.BICUBIC)
                deco.paste(255, (int(x - size), int(y - size)), glyph)
            else:
                r = size * 0.22
                d.ellipse((x - r, y - r, x + r, y + r), fill=255)
    deco = deco.filter(ImageFilter.GaussianBlur(3))
    img.alpha_composite(Image.merge("RGBA", [Image.new("L", (w, h), 255)] * 3 + [deco.point(lambda v: v * 16 // 255)]))

    # Below one level of quantisation, so the gradient has no visible bands.
    arr = np.asarray(img.convert("RGB")).astype(np.float64)
    arr += rng.uniform(-0.5, 0.5, size=arr.shape)
    return Image.fromarray(np.clip(np.round(arr), 0, 255).astype(np.uint8), "RGB").convert("RGBA")


def top_bar():
    w, h = 1080, 300
    art = Art(w, h, 2)
    band = art.rrect((-60, -80, w + 60, h - 30), 60)
    art.shadow(band, dy=10, blur=16, opacity=0.55)
    outline(art, band, 6)
    art.fill(band, vgrad((70, 90, 235), (44, 58, 178), (30, 40, 140)))
    # A light line just above the lower edge, like the rim of a glossy shelf.
    rim = subtract(art.rrect((-60, -80, w + 60, h - 42), 52), art.rrect((-60, -80, w + 60, h - 50), 48))
    art.fill(rim, (140, 160, 255), 0.7)
    gloss(art, art.rrect((20, 6, w - 20, h * 0.42), 40), 40)
    return art.finish()


def logo():
    w, h = 680, 300
    art = Art(w, h, 3)
    text = "חידון"
    size = 190
    core = text_mask(art, text, "extrabold", size, w / 2 + 20, h / 2 + 6)
    fat = grow(core, art.s(16))
    art.shadow(fat, dy=10, blur=10, opacity=0.5)
    outline(art, fat, 6)
    art.fill(fat, vgrad((255, 255, 255), (210, 225, 255)))
    inner = grow(core, art.s(3))
    art.fill(inner, INK)
    art.fill(core, vgrad((255, 252, 170), (255, 226, 40), (248, 160, 20)))
    art.fill(intersect(core, art.rrect((0, 0, w, h / 2 - 6), 0)), (255, 255, 255), 0.35)
    # A little spark of a question bubble at the start of the word (on its right).
    icons_q_bubble(art, w - 74, 70, 92)
    icons.star(art, 70, 78, 34, fill=(255, 255, 255), shine=False)
    icons.star(art, 40, 230, 20, fill=(255, 240, 120), shine=False)
    return art.finish()


def icons_q_bubble(art, cx, cy, size):
    b = art.circle(cx, cy, size * 0.46)
    tail = art.polygon([(cx - size * 0.2, cy + size * 0.3), (cx - size * 0.42, cy + size * 0.56), (cx + size * 0.05, cy + size * 0.42)])
    m = union(b, tail)
    art.shadow(m, dy=5, blur=5, opacity=0.4)
    outline(art, m, size * 0.07)
    art.fill(m, vgrad((255, 130, 160), (232, 50, 110)))
    label(art, "?", cx, cy + 2, size * 0.62, outline=INK, outline_w=size * 0.05, shadow=False)


def image_bg():
    return avatar_frame(240, (255, 250, 160), (224, 146, 14), ((40, 52, 150), (70, 90, 210)), r=46)


def settings():
    return round_button(160, SLATE_BLUE, lambda a, x, y, s: icons.gear(a, x, y, s * 0.52))


def stat_box(accent):
    """A dark pill with a coloured rim; the game lays the icon and the figure on it."""
    w, h = 360, 116
    art = Art(w, h, 3)
    box = (PAD, PAD + 4, w - PAD, h - PAD - 2)
    dark_pill(art, box, accent)
    gloss(art, art.rrect((box[0] + 20, box[1] + 7, box[2] - 20, box[1] + 32), 14), 45)
    return art.finish()


def money_bg():
    return stat_box((255, 220, 40))


def wins_bg():
    return stat_box((154, 255, 38))


def coin_icon():
    art = Art(120, 120, 4)
    art.shadow(art.circle(60, 60, 50), dy=4, blur=4, opacity=0.35)
    icons.coin(art, 60, 58, 50)
    return art.finish()


def wins_icon():
    art = Art(120, 120, 4)
    icons.trophy(art, 60, 62, 104)
    return art.finish()


def store():
    w, h = 340, 150
    art = Art(w, h, 3)
    depth = 10
    candy(art, (PAD, PAD, w - PAD, h - PAD), PINK, depth=depth)
    fh = h - 2 * PAD - depth
    icons.shop_bag(art, w - PAD - 64, PAD + fh / 2 + 2, fh * 0.82)
    label(art, "חנות", (PAD + w - PAD - 120) / 2, PAD + fh / 2, fit_size("חנות", "extrabold", 60, 170),
          outline=darker(PINK, 0.4))
    return art.finish()


def buttons_bg():
    w, h = 1000, 1240
    art = Art(w, h, 2)
    box = (PAD + 6, PAD + 6, w - PAD - 6, h - PAD - 10)
    panel(art, box, (92, 112, 240, 235), (50, 64, 180, 235), r=60, ow=6, border=((160, 180, 255), 4, 0.8))
    return art.finish()


MODE_BUTTONS = {
    "private_game": ("משחק פרטי", PURPLE, "people"),
    "random_game": ("משחק אקראי", ORANGE, "dice"),
    "hall_of_fame": ("היכל התהילה", GOLDEN, "trophy"),
    "play_alone": ("משחק יחיד", TEAL, "person"),
}


def mode_button(name):
    text, base, kind = MODE_BUTTONS[name]
    w, h = 880, 210
    art = Art(w, h, 3)
    depth = 14
    candy(art, (PAD, PAD, w - PAD, h - PAD), base, depth=depth, r=58)
    fh = h - 2 * PAD - depth
    cy = PAD + fh / 2
    # The icon sits at the right end, where a Hebrew reader starts.
    icx = w - PAD - 30 - fh * 0.42
    sock = art.circle(icx, cy, fh * 0.4)
    art.fill(grow(sock, art.s(5)), darker(base, 0.45))
    art.fill(sock, vgrad(darker(base, 0.7), lighter(base, 0.25)))
    isz = fh * 0.62
    if kind == "people":
        icons.people(art, icx, cy, isz)
    elif kind == "dice":
        icons.dice(art, icx, cy, isz)
    elif kind == "trophy":
        icons.trophy(art, icx, cy + 2, isz * 1.1)
    else:
        icons.person(art, icx, cy, isz, fill=(255, 255, 255))
    left, right = PAD + 40, icx - fh * 0.4 - 20
    size = fit_size(text, "extrabold", 84, right - left)
    label(art, text, (left + right) / 2, cy, size, outline=darker(base, 0.38), outline_w=8)
    return art.finish()


def goback():
    return round_button(150, SKY, lambda a, x, y, s: icons.arrow_right(a, x + 2, y, s * 0.95))


def close():
    return round_button(150, RED, lambda a, x, y, s: icons.cross(a, x, y, s * 0.9))


IMAGES = {
    "ui/bg.png": bg,
    "ui/top_bar.png": top_bar,
    "ui/logo.png": logo,
    "ui/image_bg.png": image_bg,
    "ui/settings.png": settings,
    "ui/money_bg.png": money_bg,
    "ui/coin.png": coin_icon,
    "ui/wins_bg.png": wins_bg,
    "ui/wins.png": wins_icon,
    "ui/store.png": store,
    "ui/buttons_bg.png": buttons_bg,
    "ui/private_game.png": lambda: mode_button("private_game"),
    "ui/random_game.png": lambda: mode_button("random_game"),
    "ui/hall_of_fame.png": lambda: mode_button("hall_of_fame"),
    "ui/play_alone.png": lambda: mode_button("play_alone"),
    "ui/goback.png": goback,
    "ui/close.png": close,
}
