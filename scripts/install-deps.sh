#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing Chidon need, or with
# `--only FILE` just the packages listed in FILE (the asset generators' list, for one).
# Quick when everything is already there: apt-get runs only for what is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

packages=()
lists=("$here/extra-packages.txt")
if [ "${1:-}" = "--only" ]; then
  lists=("${2:?--only needs a file}")
else
  packages=(
    build-essential cmake ninja-build pkg-config clang-format
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libfribidi-dev
    libboost1.81-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth python3 python3-websockets curl
  )
fi
for list in "${lists[@]}"; do
  [ -f "$list" ] || continue
  while read -r p; do
    p="${p%%#*}"
    p="${p//[[:space:]]/}"
    [ -n "$p" ] && packages+=("$p")
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
