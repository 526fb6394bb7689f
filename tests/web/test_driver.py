"""The browser driver checked against a page of its own that records what reaches it: the phone's
screen, touches where they were aimed, typing and Enter in an <input>, page errors caught, and
the browser gone after the test, even one that failed."""

import functools
import http.server
import os
import threading

import io

from PIL import Image, ImageDraw, ImageFont

import cdp
import glyphs
from players import png_size, wait_until

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "driver_page")


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class StaticSite:
    """The driver's page served on a loopback port for the length of a `with`."""

    def __enter__(self):
        handler = functools.partial(_Quiet, directory=PAGE_DIR)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/index.html" % self.httpd.server_address[1]
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def phone_screen_and_touches(ctx):
    with StaticSite() as site, cdp.Browser() as b:
        b.navigate(site.url)
        screen = b.evaluate("[innerWidth, innerHeight, devicePixelRatio, navigator.maxTouchPoints,"
                            " matchMedia('(pointer: coarse)').matches]")
        assert screen == [412, 915, 2.625, 5, True], screen
        b.touch(120, 130)
        b.drag(200, 700, 200, 300, steps=4)
        touches = wait_until(lambda: len(b.evaluate("seen.touches")) >= 8 and b.evaluate("seen.touches"),
                             10, what="the touches on the page")
        assert [t["type"] for t in touches] == ["touchstart", "touchend", "touchstart"] + ["touchmove"] * 4 + [
            "touchend"], touches
        assert (touches[0]["x"], touches[0]["y"]) == (120, 130), touches[0]
        assert (touches[-2]["x"], touches[-2]["y"]) == (200, 300), touches[-2]
        png = b.screenshot()
        # 412 x 915 CSS pixels at 2.625: the phone's own pixels, not the CSS ones.
        assert png_size(png) in [(1081, 2402), (1082, 2402), (1081, 2401)], png_size(png)
        b.check_no_errors()


def typing_reaches_the_input(ctx):
    with StaticSite() as site, cdp.Browser() as b:
        b.navigate(site.url)
        box = b.evaluate("(() => { const r = field.getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        b.touch(*box)
        wait_until(lambda: b.evaluate("document.activeElement === field"), 10, what="the field's focus")
        b.insert_text("dana 12 שלום")
        b.press_key("Enter", "Enter", 13)
        assert b.evaluate("field.value") == "dana 12 שלום"
        assert b.evaluate("seen.submitted") == "dana 12 שלום"
        b.press_key("Backspace", "Backspace", 8)
        assert b.evaluate("field.value") == "dana 12 שלו"
        b.check_no_errors()


def page_errors_fail_the_test(ctx):
    with StaticSite() as site, cdp.Browser() as b:
        b.navigate(site.url)
        b.check_no_errors()
        b.evaluate("failSoon('boom at the page'); console.error('said in red'); 0")
        wait_until(lambda: len(b.errors) >= 2, 10, what="the page's errors")
        try:
            b.check_no_errors()
        except cdp.PageError as e:
            assert "boom at the page" in str(e) and "said in red" in str(e), e
        else:
            raise AssertionError("a page exception went unnoticed")
        b.check_no_errors(allowed=("boom at the page", "said in red"))


def browser_is_gone_after_a_failed_test(ctx):
    try:
        with cdp.Browser() as b:
            pid, profile = b._proc.pid, b._profile
            raise KeyError("the test failed")
    except KeyError:
        pass
    assert not os.path.exists(profile), profile
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        pass
    else:
        raise AssertionError("chromium %d still runs" % pid)


def glyph_order_check_tells_a_reversed_line(ctx):
    """The record line drawn in visual order passes; drawn in stored order (the fault of a text
    engine without bidi) it fails, and so does a box that holds no text."""
    # The basic layout draws the characters in the order given, as a text engine without bidi does.
    font = ImageFont.truetype(glyphs.FONTS[0], 40, layout_engine=ImageFont.Layout.BASIC)

    def drawn(text):
        image = Image.new("RGB", (400, 80), (20, 40, 90))
        ImageDraw.Draw(image).text((20, 10), text, font=font, fill=(255, 255, 255))
        out = io.BytesIO()
        image.save(out, "PNG")
        return out.getvalue()

    box = (20, 10, 300, sum(font.getmetrics()))
    glyphs.check_left_to_right(drawn("1234 :איש"), box, "14אש")
    for wrong in (drawn("שיא: 1234"), drawn("")):
        try:
            glyphs.check_left_to_right(wrong, box, "14אש")
        except AssertionError:
            continue
        raise AssertionError("a line in the wrong order passed the check")


TESTS = [glyph_order_check_tells_a_reversed_line, phone_screen_and_touches, typing_reaches_the_input, page_errors_fail_the_test,
         browser_is_gone_after_a_failed_test]
