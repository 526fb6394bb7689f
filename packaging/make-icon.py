#!/usr/bin/python3
# Makes the desktop icon (packaging/chidon.png) from the game's own pictures: the logo on a
# rounded square of the game's background. Run again after the logo or the background changes.
import pathlib

from PIL import Image, ImageDraw

HERE = pathlib.Path(__file__).resolve().parent
ASSETS = HERE.parent / "assets" / "ui"
SIZE = 256


def main():
    bg = Image.open(ASSETS / "bg.png").convert("RGBA")
    # The background's middle band, squared: its colours without the header and footer art.
    side = min(bg.size)
    top = (bg.height - side) // 2
    square = bg.crop((0, top, side, top + side)).resize((SIZE, SIZE), Image.LANCZOS)

    logo = Image.open(ASSETS / "logo.png").convert("RGBA")
    width = SIZE - 12
    logo = logo.resize((width, round(logo.height * width / logo.width)), Image.LANCZOS)
    square.alpha_composite(logo, ((SIZE - logo.width) // 2, (SIZE - logo.height) // 2))

    # Rounded corners, drawn four times larger for a smooth edge.
    mask = Image.new("L", (SIZE * 4, SIZE * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, SIZE * 4 - 1, SIZE * 4 - 1), SIZE * 4 // 5, 255)
    square.putalpha(mask.resize((SIZE, SIZE), Image.LANCZOS))
    # No time stamp or other metadata, so the same pictures give the same bytes.
    square.save(HERE / "chidon.png", optimize=True)


if __name__ == "__main__":
    main()
