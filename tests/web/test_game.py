"""The game's page in a phone-sized headless Chromium, served by a real chidon-server on loopback:
the login screen in Hebrew and a nickname typed into the page's own text field, the later assets
fetched only after the first frame and arriving whole, a whole solo game by touch that survives a
reload, a random match against the desktop game through the same server, and a match whose server
goes away mid-match.

Every test starts its own server (a fresh SQLite file) and browser, and fails on any error the
page reports. The page runs under automation, so its clock moves only when the test moves it.
"""

import contextlib
import json
import os
import time
import zlib

import cdp
import glyphs
from players import DesktopGame, PageGame, Server, question_on, wait_until

# The game's own waits, in milliseconds of its clock.
MENU_FADE_MS = 400  # a menu's fade-in, a page switch, a scene switch
QUICK_ANSWER_MS = 1500  # an online answer goes out this long after the tap
STEP_MS = 100  # how far the clock moves between polls while the test waits for the game


def page_url(server):
    return server.url + "/?automation&match-port=%d" % server.ws_port


def open_page(server):
    browser = cdp.Browser()
    try:
        return browser, PageGame(browser, page_url(server))
    except BaseException:
        browser.close()
        raise


def field_of(tree):
    return next((n for n in tree.nodes if n.kind == "field" and n.shown), None)


def enter_nickname(page, nickname):
    """The nickname typed on the phone's keyboard, which its return key puts away, and confirmed."""
    page.type_into(page.wait_for(lambda g: field_of(g.tree()), what="the login field"), nickname)
    page.browser.wait_for("!document.activeElement || document.activeElement.tagName !== 'INPUT'", 10)
    page.tap_resource("ui/loginbutt.png")


def log_in(page, nickname):
    """A first visit through the login screen; returns once home is up and the first visit's help
    overlay has been closed."""
    page.wait_scene("loginScreen")
    enter_nickname(page, nickname)
    page.wait_for(lambda g: g.scene() == "homeScreen", step_ms=STEP_MS, what="home after the login")
    page.advance(MENU_FADE_MS)
    if page.overlay() == "helpOverlay":
        page.close_overlay()
    page.advance(MENU_FADE_MS)


def coins_and_wins(page):
    """The coins and wins figures of the home screen's header, as shown."""
    tree = page.tree()
    coin_box, wins_box = tree.find("ui/money_bg.png"), tree.find("ui/wins_bg.png")
    figures = {}
    for key, box in (("coins", coin_box), ("wins", wins_box)):
        inside = [t.text for t in tree.all("text") if box and box.holds(t) and t.text]
        figures[key] = inside[0] if inside else None
    return figures["coins"], figures["wins"]


def shows_nickname(page, nickname):
    return page.tree().find_text(nickname) is not None


def at_question(game, n):
    """Question `n`, when it is the one on the game's screen."""
    q = question_on(game.tree())
    return q if q and q.number == n else None


def play_solo(page, right, shot=None):
    """Ten questions answered by touch, the right bar or the first wrong one, to the results."""
    page.tap_resource("ui/play_alone.png")
    page.advance(MENU_FADE_MS)
    for n in range(1, 11):
        q = page.wait_for(lambda g: at_question(g, n), step_ms=STEP_MS, what="question %d" % n)
        page.advance(200)
        if n == 1 and shot:
            page.advance(300)  # the question's fade-in is over
            page.browser.screenshot(shot)
        page.tap(q.right if right else q.wrong[0])
    page.wait_for(lambda g: g.scene() == "gameOver", step_ms=STEP_MS, what="the results")
    page.advance(1000)  # the results settle once they have fully appeared


def record_line(page):
    """The results' "שיא: N" label and N."""
    node = page.wait_for(lambda g: next((t for t in g.tree().all("text") if t.text.startswith("שיא: ")), None),
                         what="the record line")
    return node, int(node.text.split(": ", 1)[1].replace(",", ""))


def check_glyph_order(page, node, order, what):
    """The glyphs of `order` found left to right in the node's box on the page's own screenshot
    (drawn at one pixel a content unit, the tree's unit)."""
    glyphs.check_left_to_right(page.screen_png(), (node.x, node.y, node.w, node.h), order, 1.0, what)


def back_home(page):
    page.tap_resource("ui/goback.png")
    page.wait_for(lambda g: g.scene() == "homeScreen", step_ms=STEP_MS, what="home")
    page.advance(MENU_FADE_MS)


# The page's clock when it first drew on the canvas, set before the page's own scripts run.
FIRST_DRAW_PROBE = r"""
(() => {
  for (const proto of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!proto) continue;
    for (const name of ['drawArrays', 'drawElements']) {
      const f = proto.prototype[name];
      proto.prototype[name] = function() {
        if (window.__firstDraw === undefined) window.__firstDraw = performance.now();
        return f.apply(this, arguments);
      };
    }
  }
})();
"""

# Each later file's CRC-32 as the page's file system holds it, once all are in (null before).
LATE_FILES_CRC = r"""
window.__lateCrc = (files) => {
  if (!files.every((f) => FS.stat('/assets/' + f[0]).size === f[2])) return null;
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  const out = {};
  for (const f of files) {
    let c = 0xffffffff;
    for (const b of FS.readFile('/assets/' + f[0])) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    out[f[0]] = (c ^ 0xffffffff) >>> 0;
  }
  return out;
};
"""


# --- the tests --------------------------------------------------------------------------------


def login_in_hebrew_and_home_with_500_coins(ctx):
    with Server(ctx.server_bin, ctx.site) as server:
        browser, page = open_page(server)
        with browser:
            page.wait_scene("loginScreen")
            page.advance(MENU_FADE_MS)
            browser.screenshot(ctx.shot("login"))
            field = page.wait_for(lambda g: field_of(g.tree()), what="the login field")
            # The field's placeholder "כינוי", drawn by the game under the page's transparent
            # <input>: its first letter is the rightmost.
            check_glyph_order(page, field, "נכ", "the field's placeholder")
            # A name too long for the game: its Hebrew message, right to left on the screen.
            page.type_into(field, "abcdefghij12", submit=False)
            page.tap_resource("ui/loginbutt.png")
            message = page.wait_text("הכינוי ארוך מידי")
            # Stored order ה כ י נ ו י  א ר ו ך  מ י ד י: read from the left, the last word first.
            check_glyph_order(page, message, "מךאכה", "the too-long message")
            # A local check's message stays 2.5 s, long enough to be read.
            page.advance(2500)
            assert not page.tree().shows_text("הכינוי ארוך מידי")
            enter_nickname(page, "dana")
            page.wait_for(lambda g: g.scene() == "homeScreen", step_ms=STEP_MS, what="home after the login")
            # The server holds the name now: a second claim is refused.
            assert server.get("/nickname/dana") == (409, "False"), server.get("/nickname/dana")
            page.advance(MENU_FADE_MS)
            if page.overlay() == "helpOverlay":
                page.close_overlay()
            page.advance(MENU_FADE_MS)
            assert shows_nickname(page, "dana"), page.tree().texts()
            assert coins_and_wins(page) == ("500", "0"), coins_and_wins(page)
            browser.screenshot(ctx.shot("home"))
            # The avatar grid of the settings.
            page.tap_resource("ui/settings.png")
            page.advance(600)
            assert page.tree().shows("avatars/1.png")
            browser.screenshot(ctx.shot("settings-avatars"))
            browser.check_no_errors()


def solo_game_by_touch_survives_a_reload(ctx):
    with Server(ctx.server_bin, ctx.site) as server:
        browser, page = open_page(server)
        with browser:
            log_in(page, "solo")
            play_solo(page, right=True, shot=ctx.shot("question"))
            tree = page.tree()
            assert tree.shows("ui/newrecordtext.png"), tree.texts()
            node, best = record_line(page)
            assert best >= 10 * 517, node.text  # ten right answers
            browser.screenshot(ctx.shot("results"))
            back_home(page)
            assert coins_and_wins(page) == ("550", "0"), coins_and_wins(page)  # +50 for the record

            # The page again, as after the phone closed it: no login, the same player.
            page.reload()
            page.wait_for(lambda g: g.scene() == "homeScreen", step_ms=STEP_MS, what="home after the reload")
            page.advance(MENU_FADE_MS)
            # The help was seen before; the rating prompt may come up on a later visit.
            assert page.overlay() in (None, "fivestartOverlay"), page.overlay()
            if page.overlay() == "fivestartOverlay":
                page.tap_resource("ui/nothanksbutt.png")
                page.advance(MENU_FADE_MS)
            assert shows_nickname(page, "solo"), page.tree().texts()
            assert coins_and_wins(page) == ("550", "0"), coins_and_wins(page)
            # The record came back too: a game of wrong answers shows it, and no new one.
            play_solo(page, right=False)
            again, kept = record_line(page)
            assert kept == best, (again.text, best)
            assert not page.tree().shows("ui/newrecordtext.png")
            digits = str(best)
            # "שיא: 5432" on screen reads "5432 :איש": digits left to right, Hebrew right to left.
            check_glyph_order(page, again, digits[0] + digits[-1] + "אש", "the record line")
            browser.check_no_errors()


def start_random_match(page, desktop):
    """The page searches first, the desktop game joins; returns once both show the match."""
    page.tap_resource("ui/random_game.png")
    page.advance(MENU_FADE_MS)
    page.wait_scene("gameRandom")
    desktop.wait_scene("homeScreen")
    desktop.advance(MENU_FADE_MS)
    desktop.tap_resource("ui/random_game.png")
    desktop.advance(MENU_FADE_MS)
    wait_until(lambda: desktop.file("coins.txt") == "450", 20, what="the desktop's stake")
    for g in (page, desktop):
        g.wait_for(lambda g: question_on(g.tree()), step_ms=STEP_MS, what="%s: question 1" % g.name)


def wait_all(games, done, what):
    """Every game polled until `done` holds for it, those not there yet moving on 100 ms a poll."""
    pending = list(games)
    deadline = time.monotonic() + 30
    moved = {g.name: 0 for g in games}
    while pending:
        for g in list(pending):
            if done(g):
                pending.remove(g)
            else:
                if moved[g.name] > 20000:
                    raise AssertionError("%s: 20 s of its clock without %s" % (g.name, what))
                g.advance(STEP_MS)
                moved[g.name] += STEP_MS
        if time.monotonic() > deadline:
            raise AssertionError("still waiting for %s: %s" % (what, [g.name for g in pending]))
        time.sleep(0.005)


def top_list(server):
    status, body = server.get("/gettop")
    return json.loads(body)["users"] if status == 200 else None


@contextlib.contextmanager
def random_match(ctx):
    """dana on the page and noa on the desktop, in a random match through one server."""
    with Server(ctx.server_bin, ctx.site) as server, DesktopGame(ctx.game_bin, server, "noa", 61) as noa:
        browser, page = open_page(server)
        with browser:
            log_in(page, "dana")
            start_random_match(page, noa)
            yield server, browser, page, noa


def random_match_against_the_desktop_game(ctx):
    with random_match(ctx) as (server, browser, page, noa):
        both = [page, noa]
        assert all(g.tree().shows_text("dana") and g.tree().shows_text("noa") for g in both)
        for n in range(1, 11):
            for g, right in ((page, True), (noa, n <= 2)):
                g.advance(200)
                q = at_question(g, n)
                assert q, (g.name, n, g.tree().texts())
                g.tap(q.right if right else q.wrong[n % 3])
            for g in both:
                g.advance(QUICK_ANSWER_MS)
            if n < 10:
                wait_all(both, lambda g: at_question(g, n + 1), "question %d" % (n + 1))
            else:
                wait_all(both, lambda g: g.scene() == "gameOver", "the results")
        for g in both:
            g.advance(1000)
        won, lost = page.tree(), noa.tree()
        assert won.shows("ui/wintext.png"), won.texts()
        assert lost.shows("ui/losetext.png"), lost.texts()
        browser.screenshot(ctx.shot("results-random"))
        assert noa.file("coins.txt") == "450" and noa.file("wins.txt") in ("", "0"), (
            noa.file("coins.txt"), noa.file("wins.txt"))
        back_home(page)
        assert coins_and_wins(page) == ("550", "1"), coins_and_wins(page)  # 500 - 50 + 100
        top = wait_until(lambda: top_list(server), 20, what="a win on the top list")
        assert top == [{"nickname": "dana", "wins": 1}], top
        browser.check_no_errors()


def lost_server_ends_the_match_with_the_stake_given_back(ctx):
    """The match server goes away mid-match, two ways, and the page's match ends on the
    cancellation screen with the stake back."""
    cases = [
        # Killed: the connection drops without a closing handshake, which ends the match at once.
        ("killed", Server.kill, "המשחק בוטל"),
        # Stopped: it closes with a code (1001), which the game leaves to its watchdog: no next
        # question within 33 s, and the opponent counts as gone.
        ("stopped", Server.stop, "המתחרה יצא מהמשחק"),
    ]
    for name, end, text in cases:
        with random_match(ctx) as (server, browser, page, noa):
            end(server)
            # The watchdog's 33 s are polled in half-second steps to keep the real time short.
            page.wait_for(lambda g: g.scene() == "gameOver", timeout=60, step_ms=500, budget_ms=40000,
                          what="the cancellation when the server was %s" % name)
            page.advance(1000)
            tree = page.tree()
            assert tree.shows_text(text), (name, tree.texts())
            assert tree.shows("ui/moneyrewardbg.png"), (name, tree.texts())  # the +50 badge
            if name == "killed":
                browser.screenshot(ctx.shot("cancelled"))
            back_home(page)
            assert coins_and_wins(page) == ("500", "0"), (name, coins_and_wins(page))
            browser.check_no_errors()


def later_assets_follow_the_first_frame_whole(ctx):
    """The later package is asked for only once the first frame is drawn, and streamed in, every
    file of it reaches the page's file system byte for byte as packed."""
    with open(os.path.join(ctx.site, "late.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    with open(os.path.join(ctx.site, "late.data"), "rb") as f:
        data = f.read()
    packed = {path: zlib.crc32(data[at:at + size]) for path, at, size in manifest}
    with Server(ctx.server_bin, ctx.site) as server, cdp.Browser() as browser:
        browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_DRAW_PROBE})
        page = PageGame(browser, page_url(server))
        page.wait_scene("loginScreen")
        browser.evaluate(LATE_FILES_CRC + "window.__late = %s; 0" % json.dumps(manifest))
        arrived = browser.wait_for("__lateCrc(__late)", 60, 0.2)
        started = browser.evaluate(
            "performance.getEntriesByType('resource').filter((e) => /\\/late\\.data$/.test(e.name))"
            ".map((e) => e.startTime)")
        first_draw = browser.evaluate("window.__firstDraw")
        assert first_draw is not None, "the page never drew"
        assert len(started) == 1 and started[0] >= first_draw, (started, first_draw)
        wrong = sorted(p for p in packed if arrived.get(p) != packed[p])
        assert not wrong, "later files not as packed: " + ", ".join(wrong[:10])
        browser.check_no_errors()


TESTS = [login_in_hebrew_and_home_with_500_coins, later_assets_follow_the_first_frame_whole,
         solo_game_by_touch_survives_a_reload,
         random_match_against_the_desktop_game, lost_server_ends_the_match_with_the_stake_given_back]
