"""The pieces a browser test plays with: a real chidon-server on loopback serving the web site,
the game's page in the browser driven through `window.chidonAutomation` and real touches, and a
desktop `chidon --headless --automation PORT` driven through its bridge over TCP.

Both kinds of game answer the same questions (`scene`, `tree`, `tap`, `advance`, ...) so that a
match between them reads the same on both sides.
"""

import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ASSETS = os.path.join(ROOT, "assets")
START_TIMEOUT_S = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_until(done, timeout=20, interval=0.02, what="the condition"):
    """Polls `done` until it is truthy (and returns its value); fails at the real-time bound."""
    deadline = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("still waiting after %s s for %s" % (timeout, what))
        time.sleep(interval)


# --- the server -------------------------------------------------------------------------------


class Server:
    """chidon-server on 127.0.0.1 with a fresh SQLite file, serving `site` on its HTTP port."""

    def __init__(self, binary, site=None, extra=()):
        self.dir = tempfile.mkdtemp(prefix="chidon-web-server-")
        self.binary, self.site, self.extra = binary, site, list(extra)
        self.db = os.path.join(self.dir, "accounts.db")
        self.log_path = os.path.join(self.dir, "server.log")
        self.proc = None
        self.start()

    def start(self):
        """Starts the server, on the ports it had before when it has run already."""
        fixed = self.proc is not None
        for attempt in range(3):
            if not fixed:
                self.http_port, self.ws_port = free_port(), free_port()
            args = [self.binary, "--bind", "127.0.0.1", "--http-port", str(self.http_port),
                    "--ws-port", str(self.ws_port), "--db", self.db,
                    "--questions", os.path.join(ASSETS, "sqlite.db"), "--servers", "127.0.0.1"]
            if self.site:
                args += ["--web", self.site]
            log = open(self.log_path, "ab")
            self.proc = subprocess.Popen(args + self.extra, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=log, start_new_session=True)
            log.close()
            deadline = time.monotonic() + START_TIMEOUT_S
            while time.monotonic() < deadline and self.proc.poll() is None:
                if port_open(self.http_port) and port_open(self.ws_port):
                    return
                time.sleep(0.02)
            self.kill()
            # A port found free may have been taken before the server bound it: try others.
            if fixed and attempt == 0:
                time.sleep(0.5)
        raise RuntimeError("chidon-server did not start:\n" + self.log())

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-4000:]
        except OSError:
            return ""

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.http_port

    def get(self, path, timeout=10):
        """The status and body of GET `path` from the Account service."""
        try:
            with urllib.request.urlopen(self.url + path, timeout=timeout) as r:
                return r.status, r.read().decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode("utf-8", "replace")

    def register(self, nickname):
        """Registers `nickname` as the login screen does; returns its token."""
        with urllib.request.urlopen(self.url + "/nickname/" + nickname, timeout=10) as r:
            if r.read().decode() != "True":
                raise RuntimeError("the server refused the name " + nickname)
            return r.headers["X-Chidon-Token"]

    def stop(self):
        """SIGINT: the server closes every match connection at once and flushes its store
        (SIGTERM would let running matches finish first)."""
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.kill()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(10)

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# --- the display tree -------------------------------------------------------------------------


class Node:
    """One node of the bridge's `tree` reply; x and y are the top-left corner of its bounds."""

    def __init__(self, d):
        self.id = d["id"]
        self.kind = d.get("kind", "")
        self.resource = d.get("resource", "")
        self.text = d.get("text", "")
        self.frame = d.get("frame", 0)
        self.x, self.y, self.w, self.h = d["x"], d["y"], d["w"], d["h"]
        self.alpha = d.get("alpha", 1)
        self.visible = d.get("visible", True)
        self.touchable = d.get("touchable", False)

    @property
    def cx(self):
        return self.x + self.w / 2

    @property
    def cy(self):
        return self.y + self.h / 2

    @property
    def shown(self):
        return self.visible and self.alpha > 0

    def holds(self, other):
        return self.x <= other.cx <= self.x + self.w and self.y <= other.cy <= self.y + self.h

    def __repr__(self):
        return "<%s %d %s%r at %.0f,%.0f %.0fx%.0f>" % (
            self.kind, self.id, self.resource, self.text, self.x, self.y, self.w, self.h)


class Tree:
    """The display tree, back to front as the bridge lists it."""

    def __init__(self, nodes):
        self.nodes = [Node(n) for n in nodes]

    def find(self, resource):
        """The frontmost shown node with this resource, or None."""
        for n in reversed(self.nodes):
            if n.resource == resource and n.shown:
                return n
        return None

    def find_text(self, text):
        for n in reversed(self.nodes):
            if n.text == text and n.shown and n.kind in ("text", "field"):
                return n
        return None

    def shows(self, resource):
        return self.find(resource) is not None

    def shows_text(self, text):
        return self.find_text(text) is not None

    def all(self, kind):
        return [n for n in self.nodes if n.kind == kind and n.shown]

    def texts(self):
        return [n.text for n in self.all("text") if n.text]


# --- the questions ----------------------------------------------------------------------------

_right = None


def right_options():
    """Question text to its right option, for every question the game ships."""
    global _right
    if _right is None:
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(ASSETS, "sqlite.db"), uri=True)
        try:
            _right = {q: r for q, r in db.execute("SELECT question, rightoption FROM quests")}
        finally:
            db.close()
    return _right


_BAR = re.compile(r"ui/option[1-4]\.png")
_COUNTER = re.compile(r"([0-9]+)/10")


class Question:
    def __init__(self, number, right, wrong):
        self.number, self.right, self.wrong = number, right, wrong


def question_on(tree):
    """The whole question on screen (its number, its right bar, its three wrong bars) or None."""
    number, right = 0, None
    texts = tree.all("text")
    for t in texts:
        m = _COUNTER.fullmatch(t.text)
        if m:
            number = int(m.group(1))
        if t.text in right_options():
            right = right_options()[t.text]
    if not number or right is None:
        return None
    right_bar, wrong = None, []
    for bar in tree.all("image"):
        if not _BAR.fullmatch(bar.resource):
            continue
        for t in texts:
            if t.text and bar.holds(t):
                # an option without Hebrew letters is shown after a left-to-right mark
                if t.text.removeprefix("\u200e") == right:
                    right_bar = bar
                else:
                    wrong.append(bar)
                break
    if right_bar is None or len(wrong) != 3:
        return None
    return Question(number, right_bar, wrong)


# --- a game, on either side -------------------------------------------------------------------


class BridgeError(AssertionError):
    pass


class Game:
    """What the page and the desktop game have in common: requests to the bridge."""

    name = "game"

    def request(self, message):
        raise NotImplementedError

    def scene(self):
        return self.request({"cmd": "scene"}).get("scene")

    def overlay(self):
        return self.request({"cmd": "scene"}).get("overlay")

    def tree(self):
        return Tree(self.request({"cmd": "tree"})["nodes"])

    def advance(self, ms):
        """Moves the game's clock on: both kinds of game under automation move it only when told."""
        self.request({"cmd": "advance", "ms": int(ms)})

    def wait_for(self, done, timeout=30, what=None, step_ms=0, budget_ms=30000):
        """Polls `done(game)` until it holds (and returns its value); between polls moves virtual
        time on by `step_ms` (0: it stands still), at most `budget_ms` in all."""
        moved = [0]
        what = what or "%s: the condition" % self.name

        def poll():
            value = done(self)
            if value:
                return value
            if step_ms:
                if moved[0] + step_ms > budget_ms:
                    raise AssertionError("%s: past %d ms of virtual time waiting for %s" % (self.name, budget_ms, what))
                self.advance(step_ms)
                moved[0] += step_ms
            return None

        return wait_until(poll, timeout, 0.005, what)

    def tap_resource(self, resource, timeout=30):
        """Taps the frontmost shown node showing `resource`, once there is one."""
        node = self.wait_shows(resource, timeout)
        self.tap(node)
        return node

    def close_overlay(self):
        self.tap_resource("ui/close.png")
        self.advance(400)

    def wait_scene(self, name, timeout=30):
        return self.wait_for(lambda g: g.scene() == name, timeout, "%s: scene %s" % (self.name, name))

    def wait_shows(self, resource, timeout=30):
        return self.wait_for(lambda g: g.tree().find(resource), timeout,
                             "%s: %s on screen" % (self.name, resource))

    def wait_text(self, text, timeout=30):
        return self.wait_for(lambda g: g.tree().find_text(text), timeout,
                             "%s: the text %r on screen" % (self.name, text))


class DesktopGame(Game):
    """`chidon --headless --automation PORT` with its own profile folder, against `server`."""

    def __init__(self, binary, server, nickname, avatar=0, coins=500, name=None):
        self.name = name or nickname
        self.dir = tempfile.mkdtemp(prefix="chidon-desktop-")
        self.profile = os.path.join(self.dir, "profile")
        os.makedirs(self.profile)
        files = {"username.txt": nickname, "token.txt": server.register(nickname),
                 "first_time_in.txt": "no", "fivestars.txt": "yes", "coins.txt": str(coins)}
        if avatar:
            files["theuserimage.txt"] = str(avatar)
        for key, text in files.items():
            with open(os.path.join(self.profile, key), "w") as f:
                f.write(text)
        self.port = free_port()
        log = open(os.path.join(self.dir, "chidon.log"), "wb")
        self.proc = subprocess.Popen(
            [binary, "--headless", "--automation", str(self.port), "--profile-dir", self.profile,
             "--account", server.url, "--match-hosts", "127.0.0.1", "--private-host", "127.0.0.1",
             "--match-port", str(server.ws_port)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        self.sock = None
        deadline = time.monotonic() + START_TIMEOUT_S
        while self.sock is None:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("%s's desktop game did not start:\n%s" % (self.name, self.log()))
                time.sleep(0.05)
        self.reader = self.sock.makefile("rb")

    def log(self):
        try:
            with open(os.path.join(self.dir, "chidon.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")[-3000:]
        except OSError:
            return ""

    def request(self, message):
        self.sock.sendall(json.dumps(message).encode() + b"\n")
        line = self.reader.readline()
        if not line:
            raise BridgeError("%s: the bridge closed:\n%s" % (self.name, self.log()))
        reply = json.loads(line)
        if not reply.get("ok"):
            raise BridgeError("%s: %s -> %s" % (self.name, message, reply))
        return reply

    def tap(self, node):
        self.request({"cmd": "tap", "id": node.id})

    def file(self, key):
        try:
            with open(os.path.join(self.profile, key)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.sock is not None:
            try:
                self.sock.settimeout(2)
                self.request({"cmd": "quit"})
            except Exception:
                pass
            self.sock.close()
            self.sock = None
        if self.proc.poll() is None:
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PageGame(Game):
    """The game's page in `browser`, driven as a phone's player drives it: real touches on the
    canvas and typing into the page's own text field; the bridge only reads the screen."""

    def __init__(self, browser, url, name="page"):
        self.browser, self.url, self.name = browser, url, name
        self._scale = None
        self.open()

    def open(self):
        self.browser.navigate(self.url, timeout=60)
        self.wait_ready()

    def reload(self):
        self.browser.reload(timeout=60)
        self._scale = None
        self.wait_ready()

    def wait_ready(self, timeout=60):
        self.browser.wait_for("typeof window.chidonAutomation === 'function'", timeout)
        wait_until(lambda: self._scene_or_none(), timeout, 0.05, "%s: the first scene" % self.name)

    def _scene_or_none(self):
        try:
            return self.scene()
        except BridgeError:
            return None

    def request(self, message):
        line = self.browser.evaluate("window.chidonAutomation(%s)" % json.dumps(json.dumps(message)))
        reply = json.loads(line) if isinstance(line, str) else line
        if not isinstance(reply, dict) or not reply.get("ok"):
            raise BridgeError("%s: %s -> %s" % (self.name, message, reply))
        return reply

    # Where the game's screen lies on the page. The tree's coordinates are the game's content
    # units, and its own screenshot is drawn at one pixel a unit; the canvas shows that content
    # letterboxed, as large as it fits, and touches are CSS pixels of the page.
    def _mapping(self):
        if self._scale is None:
            box = self.browser.evaluate(
                "(() => { const r = Module.canvas.getBoundingClientRect();"
                " return {x: r.left, y: r.top, w: r.width, h: r.height}; })()")
            width, height = self.content_size()
            scale = min(box["w"] / width, box["h"] / height)
            self._scale = (box["x"] + (box["w"] - width * scale) / 2,
                           box["y"] + (box["h"] - height * scale) / 2, scale)
        return self._scale

    def content_size(self):
        return png_size(self.screen_png())

    def to_page(self, x, y):
        left, top, scale = self._mapping()
        return left + x * scale, top + y * scale

    def tap(self, node):
        """A finger on the node's centre, put down and lifted; returns once the game has had it
        (the page hands touches to the game on its next frame)."""
        x, y = self.to_page(node.cx, node.cy)
        self.browser.touch(x, y)
        self.browser.next_frame()

    def type_into(self, field, text, submit=True):
        """The field tapped, then `text` typed on the keyboard that comes up (and Enter)."""
        self.tap(field)
        self.browser.wait_for("document.activeElement && document.activeElement.tagName === 'INPUT'", 10)
        self.browser.evaluate("document.activeElement.select && document.activeElement.select()")
        self.browser.insert_text(text)
        if submit:
            self.browser.press_key("Enter", "Enter", 13)

    def screen_png(self):
        """The game's own picture of its screen, as the bridge draws it (PNG bytes)."""
        url = self.request({"cmd": "screenshot"}).get("data") or ""
        if not url.startswith("data:image/png;base64,"):
            raise BridgeError("%s: the screenshot is no PNG data URL" % self.name)
        import base64
        return base64.b64decode(url.split(",", 1)[1])


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
