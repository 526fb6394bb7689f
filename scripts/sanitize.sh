#!/usr/bin/env bash
# Builds a sanitizer preset and runs its tests: asan (ASan + UBSan, the whole suite, build-asan)
# or tsan (ThreadSanitizer, chidon-server and its tests only, build-tsan). Installs nothing.
# The presets compile with -Og/-O1 and line tables only (-g1): instrumented Beast code at -O2 -g
# took twice as long to build, the reports' stack traces need no more, and the suite runs in a
# minute either way.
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

# Reports go to files so that those of the servers and games the tests start, whose output
# goes to logs of their own, are seen too. GCC's UBSan beside ASan ignores log_path: its
# reports stay on each process's stderr (the test's output, or a child's own log).
logs="$PWD/build-$kind/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"
export CHIDON_ASAN_LOG=":log_path=$logs/asan" CHIDON_UBSAN_LOG=":log_path=$logs/ubsan"
export CHIDON_TSAN_LOG=":log_path=$logs/tsan"

status=0
if [ "$kind" = asan ]; then
  ctest --preset asan -j "$jobs" || status=$?
else
  # The server's tests by folder (their names are the suites' own, not "server_..."); a test
  # executable the build preset does not list shows up here as _NOT_BUILT.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1$CHIDON_TSAN_LOG"
  ctest --test-dir build-tsan/tests/server -j "$jobs" --output-on-failure --timeout 900 ||
    status=$?
fi

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
  for r in "${reports[@]}"; do
    echo "== $r"
    head -n 40 "$r"
  done
  echo "sanitize.sh: ${#reports[@]} sanitizer report(s) in $logs" >&2
  status=1
fi
exit "$status"
