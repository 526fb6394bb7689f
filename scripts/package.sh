#!/usr/bin/env bash
# Builds the Debian packages chidon-server and chidon from the dev build (build/) with cpack
# and leaves them in OUT (default build/packages), printing their paths.
#   ./scripts/package.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/packages}")"

./scripts/install-deps.sh
./scripts/install-deps.sh --only scripts/package-packages.txt
# dev-build.sh configures again, so build/CPackConfig.cmake follows changes to the packaging.
./scripts/dev-build.sh chidon chidon-server

mkdir -p "$out"
rm -f "$out"/*.deb
cpack --config build/CPackConfig.cmake -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/*.deb
