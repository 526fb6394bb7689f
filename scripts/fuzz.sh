#!/usr/bin/env bash
# Installs clang if missing, builds the libFuzzer harnesses (build-fuzz) and runs each for
# SECONDS (default 60) on a copy of its committed corpus; fails on any crash, leak, undefined
# behaviour, hang or blown memory.
# FUZZ_TARGETS picks targets, FUZZ_JOBS runs that many at once (default 1), FUZZ_RUNS stops each
# target after that many executions instead (SECONDS is then ignored).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
runs=${FUZZ_RUNS:-}
if [ -n "$runs" ]; then
  limit=(-runs="$runs") length="$runs runs"
else
  limit=(-max_total_time="$seconds") length="${seconds}s"
fi
jobs=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
read -r -a targets <<<"${FUZZ_TARGETS:-fuzz_percent fuzz_account_bodies fuzz_messages \
fuzz_server_routing fuzz_online_client}"
parallel=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}
here=tests/fuzz

./scripts/install-deps.sh --only scripts/fuzz-packages.txt
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCHIDON_FUZZ=ON -DCHIDON_TESTS=OFF -DCHIDON_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Each target's dictionary (the texts its inputs are made of) and input size bound.
options() {
  case $1 in
    fuzz_percent) echo "$here/path.dict" 1024 ;;
    fuzz_account_bodies | fuzz_messages) echo "$here/json.dict" 4096 ;;
    *) echo "$here/script.dict $here/json.dict" 4096 ;;
  esac
}

# Runs one target; leaves "<summary line>" in $work/<target>.row and its log on failure.
run_target() {
  local t=$1 status=0 result=ok
  local -a opts
  read -r -a opts <<<"$(options "$t")"
  mkdir -p "$work/$t" "$artifacts/$t"
  cp "$here/corpus/$t/"* "$work/$t/"
  cat "${opts[@]:0:${#opts[@]}-1}" >"$work/$t.dict"
  "$build/tests/fuzz/$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${opts[-1]}" -print_final_stats=1 -dict="$work/$t.dict" \
    -artifact_prefix="$artifacts/$t/" "$work/$t" >"$work/$t.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] ||
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/$t.log"; then
    result=FAILED
    cp "$work/$t.log" "$artifacts/$t/run.log"
  fi
  printf '%-22s %12s %8s %6s %8s %s\n' "$t" \
    "$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")" \
    "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")" \
    "$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -n 1 | cut -d' ' -f2)" \
    "$(grep -o 'ft: [0-9]*' "$work/$t.log" | tail -n 1 | cut -d' ' -f2)" \
    "$result" >"$work/$t.row"
}

echo "fuzzing ${targets[*]} for $length each, $parallel at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$t" &
done
wait

printf '%-22s %12s %8s %6s %8s %s\n' target executions exec/s cov features result
failed=0
for t in "${targets[@]}"; do
  [ -f "$work/$t.row" ] || printf '%-22s did not run FAILED\n' "$t" >"$work/$t.row"
  cat "$work/$t.row"
  if grep -q FAILED "$work/$t.row"; then
    failed=1
    grep -sE 'ERROR:|SUMMARY:|runtime error:|rule broken' "$work/$t.log" | head -n 5 || true
    echo "   log and crashing input: $artifacts/$t/"
  fi
done
exit "$failed"
