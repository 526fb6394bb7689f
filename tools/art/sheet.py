# Contact sheet of drawn pictures on a checkerboard, for looking them over by eye; it is written
# only where asked and is never one of the assets.
from PIL import Image, ImageDraw, ImageFont


def checker(w, h, cell=16):
    img = Image.new("RGBA", (w, h), (200, 200, 200, 255))
    d = ImageDraw.Draw(img)
    for y in range(0, h, cell):
        for x in range((y // cell) % 2 * cell, w, cell * 2):
            d.rectangle((x, y, x + cell - 1, y + cell - 1), fill=(150, 150, 150, 255))
    return img


def contact_sheet(images, cell=(300, 260), cols=6):
    names = list(images)
    rows = (len(names) + cols - 1) // cols
    sheet = checker(cols * cell[0], rows * cell[1])
    d = ImageDraw.Draw(sheet)
    f = ImageFont.load_default()
    for i, name in enumerate(names):
        img = images[name]
        x, y = (i % cols) * cell[0], (i // cols) * cell[1]
        k = min((cell[0] - 10) / img.width, (cell[1] - 30) / img.height)
        small = img.resize((max(1, int(img.width * k)), max(1, int(img.height * k))), Image.LANCZOS)
        sheet.alpha_composite(small, (x + (cell[0] - small.width) // 2, y + 4))
        d.rectangle((x, y + cell[1] - 20, x + cell[0] - 1, y + cell[1] - 1), fill=(0, 0, 0, 255))
        d.text((x + 4, y + cell[1] - 16), f"{name} {img.width}x{img.height}", fill=(255, 255, 255, 255), font=f)
    return sheet
