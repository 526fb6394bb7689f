#!/usr/bin/env bash
# Measures a full build from nothing: configures a fresh folder (a preset's settings, `dev` by
# default), builds everything at -j JOBS (2, the smallest machine we build on) and prints the
# wall time, the CPU time and the files that took longest. Nothing else is touched.
#   scripts/build-time.sh [preset] [cmake --build target...]
#   CPUS=0,1 scripts/build-time.sh asan    # pinned to two cores, as CI's machine
#   CMAKE_ARGS=-DCHIDON_PCH=OFF scripts/build-time.sh   # the same build with other settings
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-dev}
shift || true
jobs=${JOBS:-2}
dir=$(mktemp -d "${TMPDIR:-/tmp}/chidon-build-time.XXXXXX")
trap 'rm -rf "$dir"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")

read -r -a extra <<<"${CMAKE_ARGS:-}"
cmake --preset "$preset" -B "$dir" "${extra[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
times="$dir/time.txt"
/usr/bin/time -o "$times" -f '%e %U %S' "${pin[@]}" cmake --build "$dir" -j "$jobs" "${targets[@]}" \
  >"$dir/build.log" 2>&1 || {
  tail -n 30 "$dir/build.log" >&2
  exit 1
}
read -r wall user sys <"$times"
files=$(grep -c '\.o$' <(awk 'NR > 1 {print $4}' "$dir/.ninja_log") || true)
printf 'build-time: preset %s, -j%s%s: wall %.0f s, CPU %.0f s (user %.0f, sys %.0f), %s files\n' \
  "$preset" "$jobs" "${CPUS:+ on cores $CPUS}" "$wall" "$(awk "BEGIN {print $user + $sys}")" \
  "$user" "$sys" "$files"
echo "longest (s):"
awk 'NR > 1 && $4 ~ /\.o$/ {printf "%7.1f %s\n", ($2 - $1) / 1000, $4}' "$dir/.ninja_log" |
  sort -rn | head -n 12
