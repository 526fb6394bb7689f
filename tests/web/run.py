#!/usr/bin/python3
"""Runs the browser tests one after another, one line per test, and a closing count; exits 1 when
any failed. `run.py --list` names them; words given on the command line run only the tests whose names hold
one of them.

  run.py --server build/server/chidon-server --game build/app/chidon --site build-web/site \
         --shots build-web/screenshots [test ...]
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_driver  # noqa: E402
import test_game  # noqa: E402

# Every test module lists its tests in the order they run: the driver's own checks first, so
# that a fault of the driver is not taken for one of the game.
MODULES = [test_driver, test_game]


class Context:
    """What a test is given: the binaries, the site, where pictures go."""

    def __init__(self, args):
        self.server_bin = args.server
        self.game_bin = args.game
        self.site = args.site
        self.shots = args.shots
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)

    def shot(self, name):
        return os.path.join(self.shots, name + ".png") if self.shots else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--server")
    parser.add_argument("--game")
    parser.add_argument("--site")
    parser.add_argument("--shots")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    tests = [(m.__name__ + "." + f.__name__, f) for m in MODULES for f in m.TESTS]
    if args.list:
        print("\n".join(name for name, _ in tests))
        return 0
    if args.tests:
        unknown = [t for t in args.tests if not any(t in name for name, _ in tests)]
        if unknown:
            print("unknown tests: " + ", ".join(unknown), file=sys.stderr)
            return 2
        tests = [(n, f) for n, f in tests if any(t in n for t in args.tests)]
    ctx = Context(args)
    passed = failed = 0
    for name, test in tests:
        start = time.monotonic()
        try:
            test(ctx)
        except Exception as e:  # every failure of a test is reported and the next one runs
            failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - start, e), flush=True)
            detail = traceback.format_exc()
            print("  " + detail.rstrip().replace("\n", "\n  "), file=sys.stderr, flush=True)
        else:
            passed += 1
            print("ok   %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
