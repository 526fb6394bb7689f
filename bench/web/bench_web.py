#!/usr/bin/python3
"""The browser build's benchmark: what a phone downloads, how soon the first scene is drawn
against a bare SDL2 page, and the busiest screens' frame time against the desktop's software
renderer, all measured in this run. It prints figures against goals; it is not a test.

  bench/web/bench_web.py [--runs 7] [--only downloads|start|frames]

It takes chidon-server from build/, the site from build-web/site (scripts/build-web.sh), the bare
page from build-web/bare (built by bench/web/build-bare.sh when missing) and the desktop's frame
figures from build/bench/screens/bench_screens, each of which another path may replace.

Downloads are what headless Chromium fetched from a real chidon-server on loopback with an empty
cache, counted from the Network events as received (headers and body in the encoding the server
chose). The first scene's time is from navigation to the end of the first task that drew on the
canvas (a WebGL or 2D draw call), measured the same way on both pages by a script the browser
runs before the page's own.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))

import cdp  # noqa: E402
import test_game  # noqa: E402
from players import PageGame, Server, wait_until  # noqa: E402

MIB = 1024 * 1024
LOGIN_GOAL = 4 * MIB
WHOLE_GOAL = 12 * MIB
START_GOAL = 1.5

# Runs in every document before its own scripts: the end of the first task that draws, and the
# page-thread time of every animation frame.
PROBE = r"""
(() => {
  const probe = window.__chidonProbe = { first: null, firstDraw: null, lastDraw: null, frames: [] };
  const drew = () => {
    const now = performance.now();
    if (probe.firstDraw === null) {
      probe.firstDraw = now;
      setTimeout(() => {
        probe.first = probe.lastDraw;
        // Under automation the page says which scene that first frame showed.
        if (window.chidonAutomation) probe.scene = JSON.parse(chidonAutomation('{"cmd":"scene"}')).scene;
      }, 0);
    }
    probe.lastDraw = now;
  };
  const wrap = (proto, names) => {
    if (!proto) return;
    for (const name of names) {
      const f = proto[name];
      if (typeof f !== 'function') continue;
      proto[name] = function() { if (probe.first === null) drew(); return f.apply(this, arguments); };
    }
  };
  wrap(window.WebGLRenderingContext && WebGLRenderingContext.prototype, ['drawArrays', 'drawElements']);
  wrap(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, ['drawArrays', 'drawElements']);
  wrap(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, ['drawImage', 'putImageData', 'fillRect']);
  // A frame's time ends once the GPU process has drawn what it was sent: the page's thread only
  // queues the drawing (SwiftShader does it on the CPU elsewhere), and Chromium's glFinish does
  // not wait for it, while reading a pixel back does.
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function(kind) {
    const context = getContext.apply(this, arguments);
    if (context && String(kind).startsWith('webgl')) probe.gl = context;
    return context;
  };
  const pixel = new Uint8Array(4);
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    const start = performance.now();
    try { callback(t); } finally {
      if (probe.recording) {
        if (probe.gl) probe.gl.readPixels(0, 0, 1, 1, probe.gl.RGBA, probe.gl.UNSIGNED_BYTE, pixel);
        probe.frames.push({ at: start, ms: performance.now() - start });
      }
    }
  });
})();
"""


def mib(n):
    return "%.2f MiB" % (n / MIB)


# A phone on a good mobile network: what the download figures are received through.
PHONE_NETWORK = {"offline": False, "latency": 60, "downloadThroughput": 9e6 / 8, "uploadThroughput": 1.5e6 / 8}
PHONE_NETWORK_TEXT = "9 Mbit/s down, 1.5 Mbit/s up, 60 ms round trip"


class Downloads:
    """What the page fetched, from the Network events: per request its URL, the encoding the
    server chose and the bytes received for it (headers and body as they came), in all and up to
    a moment of the page."""

    def __init__(self, browser):
        self.browser = browser

    def requests(self, until_ms=None):
        """Each request's bytes; with `until_ms` (the page's clock, from navigation) only those
        that had arrived by then."""
        events = self.browser.events()
        sent = [p for m, p in events if m == "Network.requestWillBeSent"]
        # The page's clock starts at its navigation, which is when the document was asked for.
        limit = None if until_ms is None or not sent else sent[0]["timestamp"] + until_ms / 1000
        seen = {}
        for method, p in events:
            entry = seen.setdefault(p.get("requestId"), {"bytes": 0, "done": False})
            in_time = limit is None or p.get("timestamp", 0) <= limit
            if method == "Network.responseReceived":
                r = p["response"]
                headers = {k.lower(): v for k, v in r.get("headers", {}).items()}
                entry.update(url=r["url"], encoding=headers.get("content-encoding", "identity"))
                if in_time:
                    entry["bytes"] += r.get("encodedDataLength", 0)  # the headers
            elif method == "Network.dataReceived" and in_time:
                entry["bytes"] += p.get("encodedDataLength", 0)
            elif method == "Network.loadingFinished":
                entry["total"] = p.get("encodedDataLength", 0)
                entry["done"] = in_time
        out = []
        for entry in seen.values():
            if not entry.get("url", "").startswith("http"):
                continue
            if entry["done"] or (limit is None and "total" in entry):
                entry["bytes"] = entry.get("total", entry["bytes"])
            out.append(entry)
        return [e for e in out if e["bytes"]]

    def wait_idle(self, quiet_s=2.0, timeout=180):
        """Returns once no request has started, received or finished anything for `quiet_s`."""
        last = [0, time.monotonic()]

        def idle():
            n = len([e for e in self.browser.events() if e[0].startswith("Network.")])
            if n != last[0]:
                last[0], last[1] = n, time.monotonic()
            return time.monotonic() - last[1] >= quiet_s

        wait_until(idle, timeout, 0.1, "the network to fall quiet")


def open_fresh(browser, url):
    browser.call("Network.setCacheDisabled", {"cacheDisabled": True})
    browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    browser.navigate(url, timeout=120)


def first_frame_ms(browser, timeout=120):
    return browser.wait_for("window.__chidonProbe && __chidonProbe.first", timeout)


def site_name(url):
    """The site's file that a URL names ("/" is index.html)."""
    path = urllib.parse.urlsplit(url).path.lstrip("/")
    return path or "index.html"


def print_requests(part, whole):
    """Each request: what of it had come (`part`) out of all it brought (`whole`)."""
    totals = {r["url"]: r["bytes"] for r in whole}
    for r in sorted(part, key=lambda r: -r["bytes"]):
        total = totals.get(r["url"], r["bytes"])
        print("    %-34s %10s of %10s  %s" % (site_name(r["url"])[:34], "{:,}".format(r["bytes"]),
                                             "{:,}".format(total), r["encoding"]))


def package_contents(site):
    """What the site's asset packages hold, by folder: the first package's file list in first.js
    and the later one's in late.json, as the web build writes them (nothing when unreadable)."""
    out = {}
    try:
        with open(os.path.join(site, "first.js")) as f:
            entries = re.findall(r'"filename":\s*"([^"]+)",\s*"start":\s*(\d+),\s*"end":\s*(\d+)', f.read())
        out["first.data"] = [(name, int(end) - int(start)) for name, start, end in entries]
    except OSError:
        pass
    try:
        with open(os.path.join(site, "late.json")) as f:
            out["late.data"] = [(entry[0], entry[2]) for entry in json.load(f)]
    except (OSError, ValueError, IndexError, TypeError):
        pass
    for package, files in out.items():
        folders = {}
        for name, size in files:
            parts = name.strip("/").split("/")
            folder = parts[-2] if len(parts) > 1 and parts[-2] != "assets" else parts[-1]
            folders[folder] = folders.get(folder, 0) + size
        largest = max(files, key=lambda f: f[1])
        print("  %s holds %d files: %s; the largest %s (%s bytes)" % (
            package, len(files), ", ".join("%s %s" % (k, mib(v)) for k, v in
                                         sorted(folders.items(), key=lambda kv: -kv[1])),
            largest[0], "{:,}".format(largest[1])))


def measure_downloads(server_bin, site):
    print("downloads with an empty cache over a phone's network (%s), as received (headers and body,"
          " in the server's encoding):" % PHONE_NETWORK_TEXT)
    with Server(server_bin, site) as server, cdp.Browser() as b:
        downloads = Downloads(b)
        b.call("Network.emulateNetworkConditions", PHONE_NETWORK)
        open_fresh(b, server.url + "/?automation")
        first_ms = first_frame_ms(b, 180)
        first_scene = b.evaluate("__chidonProbe.scene")
        # Everything the page fetches by itself (its later assets), to the last byte.
        downloads.wait_idle()
        at_first = downloads.requests(first_ms)
        requests = downloads.requests()
        b.check_no_errors()
    login = sum(r["bytes"] for r in at_first)
    whole = sum(r["bytes"] for r in requests)
    print("  the first frame (it shows %s) is drawn %.1f s after navigation, when these had come:" % (
        first_scene, first_ms / 1000))
    print_requests(at_first, requests)
    print("  login screen: %s (goal <= %s): %s" % (mib(login), mib(LOGIN_GOAL), "met" if login <= LOGIN_GOAL else "NOT met"))
    fetched = {site_name(r["url"]) for r in requests}
    never = []
    for dirpath, _, names in os.walk(site):
        for name in names:
            rel = os.path.relpath(os.path.join(dirpath, name), site)
            if rel.endswith((".br", ".gz")) or rel in fetched:
                continue
            never.append((rel, os.path.getsize(os.path.join(dirpath, name))))
    if never:
        print("  files of the site never fetched: " + ", ".join("%s (%s bytes)" % n for n in never))
    print("  whole game: %s (goal <= %s): %s" % (mib(whole), mib(WHOLE_GOAL), "met" if whole <= WHOLE_GOAL else "NOT met"))
    package_contents(site)
    return login, whole


def measure_start(server_bin, site, bare, runs):
    """Navigation to the first drawn frame, game and bare page in turn, each in a fresh browser."""
    game_ms, bare_ms = [], []
    with Server(server_bin, site) as game_server, Server(server_bin, bare) as bare_server:
        for _ in range(runs):
            for url, out in ((game_server.url + "/", game_ms), (bare_server.url + "/", bare_ms)):
                with cdp.Browser() as b:
                    open_fresh(b, url)
                    out.append(first_frame_ms(b))
                    b.check_no_errors()
    g, r = statistics.median(game_ms), statistics.median(bare_ms)
    print("first scene drawn, from navigation, %d fresh loads each, the two pages in turn:" % runs)
    print("  game page  %7.1f ms median (%s)" % (g, ", ".join("%.0f" % v for v in game_ms)))
    print("  bare page  %7.1f ms median (%s)" % (r, ", ".join("%.0f" % v for v in bare_ms)))
    # Each game load against the bare load right after it, so that a busy moment of the machine
    # weighs on both sides of a ratio.
    ratio = statistics.median(a / b for a, b in zip(game_ms, bare_ms))
    print("  ratio %.2f, the median of the %d pairs (of the medians: %.2f) (goal <= %.1f): %s" % (
        ratio, runs, g / r, START_GOAL, "met" if ratio <= START_GOAL else "NOT met"))
    return ratio


# --- frame time -------------------------------------------------------------------------------

def page_frames(browser, frames):
    """The page-thread times of the game's next `frames` animation frames, the clock moved 16 ms
    before each (the page's clock under automation moves only when told)."""
    return browser.evaluate("""(async () => {
      const probe = __chidonProbe, out = [];
      for (let i = 0; i < %d; ++i) {
        chidonAutomation(JSON.stringify({cmd: 'advance', ms: 16}));
        const before = probe.frames.length;
        probe.recording = true;
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        probe.recording = false;
        out.push(...probe.frames.slice(before).map((f) => f.ms));
      }
      return out;
    })()""" % frames, 120)


def drag_frames(game, node, distance, steps):
    """A finger dragging `node` by `distance` content units in `steps` moves, one frame each."""
    b = game.browser
    x0, y0 = game.to_page(node.cx, node.cy)
    x1, y1 = game.to_page(node.cx, node.cy + distance)
    times = []
    b.evaluate("__chidonProbe.frames = []; __chidonProbe.recording = true")
    b.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x0, "y": y0, "id": 1}]})
    for i in range(1, steps + 1):
        y = y0 + (y1 - y0) * i / steps
        b.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x0, "y": y, "id": 1}]})
        b.evaluate("new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))")
    b.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    times = b.evaluate("__chidonProbe.recording = false; __chidonProbe.frames.map((f) => f.ms)")
    return times


def desktop_frames(bench_screens):
    """The desktop's software renderer on the same scenes, from bench_screens in this run."""
    if not bench_screens or not os.path.exists(bench_screens):
        print("  (no %s: `cmake --build build --target bench_screens` gives the desktop's figures)" % bench_screens)
        return {}
    out = subprocess.run([bench_screens], capture_output=True, text=True,
                         timeout=600).stdout
    medians, scene = {}, None
    for line in out.splitlines():
        if line.startswith("settings overlay, avatar grid"):
            scene = "avatars"
        elif line.startswith("solo game, ten questions during their reveal"):
            scene = "reveal"
        elif not line.startswith(" "):
            scene = None
        m = re.match(r"\s+engine\s+([0-9.]+) ms median", line)
        if m and scene:
            medians[scene] = float(m.group(1))
    return medians


def measure_frames(server_bin, site, bench_screens):
    print("frame time of the busiest screens, per frame until the GPU has drawn it (headless Chromium,"
          " SwiftShader GL):")
    page = {}
    with Server(server_bin, site) as server, cdp.Browser() as b:
        b.call("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
        game = PageGame(b, test_game.page_url(server))
        test_game.log_in(game, "bench")
        game.tap_resource("ui/settings.png")
        game.advance(600)
        grid = game.wait_for(lambda g: next(iter(g.tree().all("scroll")), None), what="the avatar grid")
        first = game.tree().find("avatars/1.png")
        page["avatars"] = drag_frames(game, grid, -1200, 40)
        moved = game.tree().find("avatars/1.png")
        if first and moved and abs(first.y - moved.y) < 100:
            print("  (the drag did not move the avatar grid: %.0f -> %.0f)" % (first.y, moved.y))
        page["avatars"] += drag_frames(game, grid, 1200, 40)
        game.close_overlay()
        game.advance(600)
        game.tap_resource("ui/play_alone.png")
        game.advance(test_game.MENU_FADE_MS)
        reveal = []
        for n in range(1, 11):
            q = game.wait_for(lambda g: test_game.at_question(g, n), step_ms=100, what="question %d" % n)
            game.advance(500)  # the question's fade-in
            game.tap(q.wrong[0])
            reveal += page_frames(b, 30)  # the 500 ms that the right answer blinks
        page["reveal"] = reveal
        b.check_no_errors()
    desktop = desktop_frames(bench_screens)
    names = {"avatars": "settings overlay, avatar grid dragged to its end and back",
             "reveal": "solo game, ten questions during their reveal after a wrong answer"}
    for key, title in names.items():
        times = page.get(key) or []
        med = statistics.median(times) if times else float("nan")
        p95 = sorted(times)[int(0.95 * (len(times) - 1))] if times else float("nan")
        line = "  %s: %d frames, %.2f ms median, %.2f p95" % (title, len(times), med, p95)
        if key in desktop:
            line += "; desktop software renderer %.2f ms median: ratio %.2f" % (desktop[key], med / desktop[key])
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "server", "chidon-server"))
    parser.add_argument("--site", default=os.path.join(ROOT, "build-web", "site"))
    parser.add_argument("--bare", default=os.path.join(ROOT, "build-web", "bare"))
    parser.add_argument("--bench-screens", default=os.path.join(ROOT, "build", "bench", "screens", "bench_screens"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", choices=["downloads", "start", "frames"])
    args = parser.parse_args()
    for path, how in ((args.server, "cmake --build build --target chidon-server"),
                      (os.path.join(args.site, "index.html"), "scripts/build-web.sh")):
        if not os.path.exists(path):
            sys.exit("bench_web: no %s (%s makes it)" % (path, how))
    if not os.path.exists(os.path.join(args.bare, "index.html")):
        subprocess.run([os.path.join(HERE, "build-bare.sh")], check=True)
    started = time.monotonic()
    if args.only in (None, "downloads"):
        measure_downloads(args.server, args.site)
    if args.only in (None, "start"):
        measure_start(args.server, args.site, args.bare, args.runs)
    if args.only in (None, "frames"):
        measure_frames(args.server, args.site, args.bench_screens)
    print("%.0f s in all" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
