#!/usr/bin/env bash
# Configures build/ (the `dev` preset when it is new; a folder made some other way keeps its own
# generator and settings) and builds the targets given, or everything. JOBS sets the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset dev >/dev/null
else
  cache_of() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }
  if [ "$(cache_of CMAKE_HOME_DIRECTORY)" != "$PWD" ]; then
    echo "build/ was configured for another source folder ($(cache_of CMAKE_HOME_DIRECTORY));" \
      "remove it (rm -rf build) and run this again" >&2
    exit 1
  fi
  if [ "$(cache_of CHIDON_TESTS)" = OFF ] && [ "$#" -eq 0 ]; then
    echo "build/ was configured with CHIDON_TESTS=OFF; run 'cmake -S . -B build" \
      "-DCHIDON_TESTS=ON' or remove build/ and run this again" >&2
    exit 1
  fi
  cmake -S . -B build >/dev/null
fi
jobs=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$jobs" "${targets[@]}"
