# The rules of the game as one tall picture (width : height = 0.3443) that the help overlay
# scrolls: headings with an icon, right-aligned paragraphs wrapped here, sized to fill the page.
from PIL import ImageDraw

from . import icons
from .canvas import Art, shrink, subtract, vgrad
from .icons import INK, gloss, outline
from .text import baseline_offset, font, label, visual, wrap

W, H = 1000, 2904
MARGIN = 70

TITLE = "איך משחקים?"
SECTIONS = [
    ("question", "עשר שאלות",
     "כל משחק הוא עשר שאלות, ולכל שאלה ארבע תשובות. רק אחת מהן נכונה: גע בה כדי לענות. "
     "לכל שאלה יש 30 שניות, והשעון בראש המסך מראה כמה זמן נשאר."),
    ("clock", "ניקוד",
     "תשובה נכונה שווה בין 1000 ל־517 נקודות: ככל שתענה מהר יותר, תקבל יותר נקודות. "
     "תשובה שגויה, או שלא ענית בזמן, שווה 0 נקודות."),
    ("person", "משחק יחיד",
     "רק אתה מול השאלות, וזה בחינם. שברת את השיא שלך? קיבלת 50 מטבעות!"),
    ("dice", "משחק אקראי",
     "התמודד מול שחקן אקראי. כל אחד מכם מהמר על 50 מטבעות, והמנצח לוקח את כל 100 המטבעות "
     "וניצחון נוסף למספר הניצחונות שלו."),
    ("people", "משחק פרטי",
     "שחקו עם חברים, עד ארבעה שחקנים בחדר. אחד מכם יוצר חדר, ושם החדר הוא הכינוי שלו. "
     "החברים מצטרפים כשהם כותבים את הכינוי של יוצר החדר, ויוצר החדר מתחיל את המשחק. "
     "כל שחקן מהמר על 50 מטבעות, והמנצח לוקח את כל הקופה."),
    ("coin", "מטבעות",
     "נגמרו לך המטבעות? צפה בסרטון קצר וקבל 100 מטבעות. אפשר לעשות זאת גם בחנות."),
    ("chat", "אימוג׳י",
     "במשחק מול שחקנים אחרים, גע בבועת הצ׳אט ושלח אימוג׳י: שמח, בוכה, כועס, ישנוני, "
     "מופתע, צוחק או מאוהב. כולם יראו אותו מעל התמונה שלך."),
]
CLOSING = "בהצלחה!"

HEADING_COLOUR = (255, 150, 30)
BODY_COLOUR = (36, 44, 110)


def section_icon(art, kind, cx, cy, size):
    if kind == "question":
        icons.chat_bubble(art, cx, cy, size, fill=(255, 210, 230), dots=False)
        label(art, "?", cx, cy - size * 0.06, size * 0.5, outline=INK, outline_w=size * 0.04, shadow=False,
              fill=(230, 60, 120))
    elif kind == "clock":
        icons.clock_face(art, cx, cy, size * 0.42)
        art.fill(art.line_mask([(cx, cy), (cx, cy - size * 0.26)], size * 0.06), INK)
        art.fill(art.line_mask([(cx, cy), (cx + size * 0.18, cy + size * 0.06)], size * 0.06), INK)
    elif kind == "person":
        icons.person(art, cx, cy - size * 0.06, size * 0.9, fill=(180, 230, 255))
    elif kind == "dice":
        icons.dice(art, cx, cy, size)
    elif kind == "people":
        icons.people(art, cx, cy - size * 0.06, size * 0.95)
    elif kind == "coin":
        icons.coin(art, cx, cy, size * 0.42)
    elif kind == "chat":
        icons.chat_bubble(art, cx, cy, size, fill=(200, 255, 200))


def layout(body_size):
    """Lines of the page as (kind, payload, height) for a body text size."""
    f = font("bold", body_size)
    width = W - 2 * MARGIN
    items = [("title", TITLE, body_size * 3.4)]
    for kind, heading, para in SECTIONS:
        items.append(("heading", (kind, heading), body_size * 2.2))
        for line in wrap(para, f, width):
            items.append(("line", line, body_size * 1.5))
        items.append(("gap", None, body_size * 0.9))
    items.append(("closing", CLOSING, body_size * 2.6))
    return items


def help_text():
    top, bottom = 56, 76
    body = 60
    while sum(h for _, _, h in layout(body)) > H - top - bottom:
        body -= 1
    items = layout(body)
    spare = (H - top - bottom) - sum(h for _, _, h in items)
    gaps = sum(1 for k, _, _ in items if k == "gap")

    art = Art(W, H, 2)
    page = art.rrect((14, 10, W - 14, H - 36), 60)
    art.shadow(page, dy=10, blur=14, opacity=0.45)
    outline(art, page, 7)
    art.fill(page, vgrad((255, 255, 255), (236, 241, 255), (222, 230, 255)))
    inner = art.rrect((30, 26, W - 30, H - 52), 48)
    art.fill(subtract(inner, shrink(inner, art.s(5))), (255, 214, 40))

    draw = ImageDraw.Draw(art.img)
    y = top
    right = W - MARGIN
    for kind, payload, h in items:
        mid = y + h / 2
        if kind == "title":
            label(art, payload, W / 2, mid, body * 1.9, fill=(255, 226, 40), outline=INK, outline_w=body * 0.16,
                  highlight=True)
        elif kind == "heading":
            icon_kind, text = payload
            section_icon(art, icon_kind, right - body * 0.55, mid, body * 1.35)
            label(art, text, right - body * 1.5, mid, body * 1.3, fill=HEADING_COLOUR, outline=INK,
                  outline_w=body * 0.1, align="right", shadow=False)
        elif kind == "line":
            f = font("bold", art.s(body))
            vis = visual(payload)
            x_right = art.s(right)
            b = f.getbbox(vis, anchor="ls")
            draw.text((x_right - b[2], art.s(mid) + baseline_offset(f)), vis, font=f, fill=BODY_COLOUR, anchor="ls")
        elif kind == "gap":
            h += spare / gaps
        elif kind == "closing":
            label(art, payload, W / 2, mid, body * 1.5, fill=(154, 255, 38), outline=INK, outline_w=body * 0.12)
        y += h
    gloss(art, art.rrect((40, 24, W - 40, 200), 50), 60)
    return art.finish()
