#!/usr/bin/env bash
# Tests the browser build in a real browser: builds the web version and the desktop game and
# server when needed, then runs tests/web/ in Debian's headless chromium against chidon-server on
# loopback, one line per test; fails when any test fails. Pictures go to build-web/screenshots/.
#   scripts/test-web.sh [test ...]      (tests/web/run.py --list names them)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
started=$SECONDS
part() { # name, start time
  echo "test-web: $1 took $((SECONDS - $2)) s" >&2
}

t=$SECONDS
./scripts/install-deps.sh
./scripts/install-deps.sh --only scripts/web-test-packages.txt
part "installing packages" "$t"

t=$SECONDS
./scripts/build-web.sh
[ -f build-web/site/index.html ] || {
  echo "test-web: build-web.sh made no build-web/site/index.html" >&2
  exit 1
}
part "the web build" "$t"

t=$SECONDS
JOBS=$jobs ./scripts/dev-build.sh chidon chidon-server
part "the desktop game and the server" "$t"

t=$SECONDS
status=0
/usr/bin/python3 tests/web/run.py --server build/server/chidon-server --game build/app/chidon \
  --site build-web/site --shots build-web/screenshots "$@" || status=$?
part "the browser tests" "$t"
part "everything" "$started"
exit "$status"
