#!/usr/bin/env bash
# Installs the Debian packages that the asset generators in tools/ need (not the game's build).
# Quick when everything is already there: apt-get runs only for what is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
packages=()
while read -r p; do
  p="${p%%#*}"
  p="${p//[[:space:]]/}"
  [ -n "$p" ] && packages+=("$p")
done < "$here/packages.txt"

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
