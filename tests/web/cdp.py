"""A headless Chromium driven over the DevTools protocol: a phone's screen and touch, JavaScript,
real touches and typing, screenshots, and every console error or page exception collected.

The browser is Debian's `chromium` (or CHIDON_CHROMIUM), started with a fresh profile folder and
its DevTools port read from that folder; it may reach loopback addresses only, every wait has a
deadline, and `close()` (also on failure, through `with`) kills it and removes its folder.
"""

import asyncio
import base64
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import websockets

# A phone held upright: 412 x 915 CSS pixels at 2.625 device pixels each (1081 x 2402).
PHONE = {"width": 412, "height": 915, "deviceScaleFactor": 2.625, "mobile": True}

START_TIMEOUT_S = 30
COMMAND_TIMEOUT_S = 30


class PageError(AssertionError):
    """The page logged an error or threw an exception that nobody caught."""


class DevToolsError(RuntimeError):
    """A DevTools command was refused, or the browser did not answer in time."""


def chromium_path():
    path = os.environ.get("CHIDON_CHROMIUM") or shutil.which("chromium")
    if not path:
        raise RuntimeError("no chromium on PATH; set CHIDON_CHROMIUM or install the package chromium")
    return path


def browser_args(profile_dir):
    args = [
        chromium_path(),
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-default-apps",
        "--mute-audio",
        # Names resolve to nothing but loopback, so no page or browser service leaves the machine.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1",
        "--remote-debugging-address=127.0.0.1",
        "--remote-debugging-port=0",
        "--user-data-dir=" + profile_dir,
        "about:blank",
    ]
    # Chromium's sandbox refuses to run as root; an ordinary user keeps it.
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    return args


class Browser:
    """One headless Chromium with one page tab. Use as a context manager."""

    def __init__(self, phone=True, extra_args=()):
        self._profile = tempfile.mkdtemp(prefix="chidon-chromium-")
        self._log = open(os.path.join(self._profile, "chromium.log"), "wb")
        self._proc = subprocess.Popen(
            browser_args(self._profile) + list(extra_args),
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            start_new_session=True)
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)
        self._thread.start()
        self._ids = itertools.count(1)
        self._pending = {}
        self._lock = threading.Lock()
        self._events = []  # (method, params) of the page session, in arrival order
        self._waiters = []  # _Waiter: woken by the first event it accepts
        self.errors = []  # console errors and exceptions the page raised
        self.console = []  # every console message, as "level: text"
        self._ws = None
        self._session = None
        try:
            self._connect()
            self._open_page()
            if phone:
                self.emulate_phone()
        except BaseException:
            self.close()
            raise

    # --- life cycle -------------------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._ws is not None:
            try:
                self._run(self._ws.close(), 5)
            except Exception:
                pass
            self._ws = None
        if self._proc.poll() is None:
            try:
                os.killpg(self._proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self._proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        if self._loop.is_running():
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(5)
        self._log.close()
        shutil.rmtree(self._profile, ignore_errors=True)

    def log_tail(self, lines=20):
        """The browser's own output, for a failure's message."""
        try:
            with open(os.path.join(self._profile, "chromium.log"), "rb") as f:
                return b"\n".join(f.read().splitlines()[-lines:]).decode("utf-8", "replace")
        except OSError:
            return ""

    def _debugger_url(self):
        port_file = os.path.join(self._profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                raise RuntimeError("chromium exited with %s:\n%s" % (self._proc.returncode, self.log_tail()))
            try:
                with open(port_file) as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[0].strip().isdigit() and lines[1].strip():
                    return "ws://127.0.0.1:%s%s" % (lines[0].strip(), lines[1].strip())
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise RuntimeError("chromium wrote no DevToolsActivePort in %d s:\n%s" % (START_TIMEOUT_S, self.log_tail()))

    def _connect(self):
        url = self._debugger_url()

        async def connect():
            # Screenshots of a phone's screen are several megabytes of base64.
            self._ws = await websockets.connect(url, max_size=512 * 1024 * 1024, ping_interval=None,
                                                open_timeout=START_TIMEOUT_S)
            self._reader = asyncio.ensure_future(self._read())

        self._run(connect(), START_TIMEOUT_S)

    def _open_page(self):
        target = self.browser_call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self.browser_call("Target.attachToTarget",
                                          {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(domain + ".enable")

    # --- the protocol -----------------------------------------------------------------------

    def _run(self, coroutine, timeout):
        future = asyncio.run_coroutine_threadsafe(coroutine, self._loop)
        try:
            return future.result(timeout)
        except TimeoutError:
            future.cancel()
            raise DevToolsError("no answer from chromium within %s s" % timeout) from None

    async def _read(self):
        try:
            async for raw in self._ws:
                message = json.loads(raw)
                if "id" in message:
                    future = self._pending.pop(message["id"], None)
                    if future and not future.done():
                        future.set_result(message)
                elif message.get("sessionId") == self._session:
                    self._on_event(message["method"], message.get("params", {}))
        except websockets.ConnectionClosed:
            pass
        finally:
            for future in self._pending.values():
                if not future.done():
                    future.set_exception(DevToolsError("the DevTools connection closed"))

    def _on_event(self, method, params):
        with self._lock:
            self._events.append((method, params))
        if method == "Runtime.consoleAPICalled":
            text = " ".join(_remote_text(a) for a in params.get("args", []))
            self.console.append("%s: %s" % (params.get("type"), text))
            if params.get("type") in ("error", "assert"):
                self.errors.append("console.%s: %s" % (params.get("type"), text))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.errors.append("uncaught: %s" % text)
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            # A failed request of the page is its business (the game shows its own message);
            # what the engine or the browser reports as an error is a fault.
            if entry.get("level") == "error" and entry.get("source") not in ("network",):
                self.errors.append("log(%s): %s" % (entry.get("source"), entry.get("text")))
        with self._lock:
            for waiter in list(self._waiters):
                if waiter.predicate(method, params):
                    waiter.params = params
                    waiter.done.set()
                    self._waiters.remove(waiter)

    async def _send(self, method, params, session):
        message_id = next(self._ids)
        future = self._loop.create_future()
        self._pending[message_id] = future
        message = {"id": message_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        await self._ws.send(json.dumps(message))
        return await future

    def _call(self, method, params, session, timeout):
        reply = self._run(self._send(method, params, session), timeout)
        if "error" in reply:
            raise DevToolsError("%s: %s" % (method, reply["error"].get("message")))
        return reply.get("result", {})

    def browser_call(self, method, params=None, timeout=COMMAND_TIMEOUT_S):
        return self._call(method, params, None, timeout)

    def call(self, method, params=None, timeout=COMMAND_TIMEOUT_S):
        """A command to the page's session."""
        return self._call(method, params, self._session, timeout)

    def events(self, method=None):
        with self._lock:
            return [(m, p) for m, p in self._events if method is None or m == method]

    def expect_event(self, method, predicate=lambda params: True):
        """A wait for the first event of `method` from now on that `predicate` accepts; call
        `.wait(timeout)` on it after starting what should cause the event."""
        waiter = _Waiter(lambda m, p: m == method and predicate(p))
        with self._lock:
            self._waiters.append(waiter)
        return waiter

    # --- what a test uses -------------------------------------------------------------------

    def emulate_phone(self, phone=PHONE):
        self.call("Emulation.setDeviceMetricsOverride", dict(phone))
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def navigate(self, url, timeout=COMMAND_TIMEOUT_S):
        """Opens `url` and returns once its load event has fired."""
        loaded = self.expect_event("Page.loadEventFired")
        reply = self.call("Page.navigate", {"url": url}, timeout)
        if reply.get("errorText"):
            raise DevToolsError("navigating to %s: %s" % (url, reply["errorText"]))
        loaded.wait(timeout)

    def reload(self, timeout=COMMAND_TIMEOUT_S):
        loaded = self.expect_event("Page.loadEventFired")
        self.call("Page.reload", {"ignoreCache": False}, timeout)
        loaded.wait(timeout)

    def evaluate(self, expression, timeout=COMMAND_TIMEOUT_S):
        """The value of a JavaScript expression (a promise is awaited); a throw raises."""
        reply = self.call("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
            "timeout": int(timeout * 1000)}, timeout + 5)
        if "exceptionDetails" in reply:
            details = reply["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError("evaluating %s: %s" % (expression[:80], text))
        return reply["result"].get("value")

    def wait_for(self, expression, timeout=COMMAND_TIMEOUT_S, interval=0.05):
        """Polls a JavaScript expression until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("still false after %s s: %s" % (timeout, expression))
            time.sleep(interval)

    def touch(self, x, y):
        """A finger put down at CSS pixel (x, y) and lifted there."""
        point = [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def next_frame(self):
        """Returns once the page has drawn another frame (and has run what that frame queued)."""
        self.evaluate("new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))")

    def drag(self, x0, y0, x1, y1, steps=10, step_s=0.016):
        """A finger moved from one point to another, as a scroll is."""
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x0, "y": y0, "id": 1}]})
        for i in range(1, steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x, "y": y, "id": 1}]})
            time.sleep(step_s)
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def insert_text(self, text):
        """Text typed into whatever holds the focus, as a keyboard's composed input is."""
        self.call("Input.insertText", {"text": text})

    def press_key(self, key, code=None, key_code=0):
        """A key pressed and let go (`Enter`, `Backspace`, ...)."""
        base = {"key": key, "code": code or key, "windowsVirtualKeyCode": key_code,
                "nativeVirtualKeyCode": key_code}
        text = {"Enter": "\r"}.get(key)
        down = dict(base, type="keyDown")
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"))

    def screenshot(self, path=None):
        """The page as the phone shows it, at device pixels; PNG bytes, also written to `path`."""
        data = base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"}, 60)["data"])
        if path:
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return data

    def check_no_errors(self, allowed=()):
        """Raises PageError for every console error or exception not matched by `allowed`."""
        bad = [e for e in self.errors if not any(a in e for a in allowed)]
        if bad:
            raise PageError("the page reported:\n  " + "\n  ".join(bad))


class _Waiter:
    def __init__(self, predicate):
        self.predicate = predicate
        self.params = None
        self.done = threading.Event()

    def wait(self, timeout=COMMAND_TIMEOUT_S):
        if not self.done.wait(timeout):
            raise DevToolsError("no matching DevTools event within %s s" % timeout)
        return self.params


def _remote_text(obj):
    if "value" in obj:
        return str(obj["value"])
    return obj.get("description") or obj.get("unserializableValue") or obj.get("type", "")
