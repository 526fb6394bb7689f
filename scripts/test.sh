#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (what CI runs).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/install-deps.sh --only scripts/package-packages.txt
./scripts/dev-build.sh
./scripts/check-format.sh
jobs=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
