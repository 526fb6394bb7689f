#!/usr/bin/env bash
# Builds a sanitizer preset and runs its tests: asan (ASan + UBSan, the whole suite, build-asan)
# or tsan (ThreadSanitizer, chidon-server and its tests only, build-tsan). Installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
case $kind in
  asan | tsan) ;;
  *) echo "usage: scripts/sanitize.sh asan|tsan" >&2; exit 2 ;;
esac
jobs=${JOBS:-4}

cmake --preset "$kind" >/dev/null
cmake --build --preset "$kind" -j "$jobs"
if [ "$kind" = asan ]; then
  ctest --preset asan -j "$jobs"
else
  # The server's tests by folder: their names are the suites' own, not "server_...".
  ctest --preset tsan -j "$jobs" --test-dir build-tsan/tests/server
fi
