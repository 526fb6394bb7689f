#!/usr/bin/env bash
# Builds the bare page that the start-up benchmark compares the game's page with: the same
# emscripten and the same libraries from the web build's cache, into build-web/bare/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../../scripts/web-env.sh
. "$root/scripts/web-env.sh"
chidon_web_env
out="$root/build-web/bare"
rm -rf "$out"
mkdir -p "$out"

# The same files the game's page loads before its first scene (its first package), in the
# same kind of package; the bare page draws the login screen's pictures from them.
first="$root/app/web/first-assets.txt"
[ -f "$first" ] || {
  echo "build-bare: no $first (the web build's list of first assets)" >&2
  exit 1
}
# The files as the web build packs them (PNGs recompressed) when it has run, else the sources.
assets="$root/build-web/assets"
[ -d "$assets" ] || assets="$root/assets"
preload=()
while read -r path; do
  path="${path%%#*}"
  path="${path//[[:space:]]/}"
  [ -n "$path" ] && preload+=(--preload-file "$assets/$path@/assets/$path")
done < "$first"

emcc -O2 "$root/bench/web/bare_page.c" -o "$out/bare.js" \
  -I"$CHIDON_WEB_PREFIX/include" -L"$CHIDON_WEB_PREFIX/lib" \
  -lSDL2_ttf -lharfbuzz -lfreetype -lSDL2_image -lSDL2 -lsqlite3 \
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0 \
  "${preload[@]}"
# The page itself is written here: emcc's own HTML step minifies with a tool call that this
# emscripten gets wrong.
cp "$root/bench/web/bare_page.html" "$out/index.html"
# Precompressed as the game's site is.
"$root/scripts/web-precompress.sh" "$out"
echo "bare page: $out/index.html"
