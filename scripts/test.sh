#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (what CI runs).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
./scripts/check-format.sh
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
