#!/usr/bin/env bash
# Builds the bare page that the start-up benchmark compares the game's page with: the same
# emscripten and the same libraries from the web build's cache, into build-web/bare/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../../scripts/web-env.sh
. "$root/scripts/web-env.sh"
chidon_web_env
out="${1:-$root/build-web/bare}"
mkdir -p "$out"

# The files the game reads before its first scene: the bank and the names at start-up, the login
# screen's pictures and its fonts.
files=(sqlite.db fakenames.json ui/bg.png ui/logo.png ui/choose_nickname_text.png ui/textbox.png
  ui/loginbutt.png fonts/OpenSansHebrew-Regular.ttf fonts/OpenSansHebrew-Bold.ttf)
preload=()
for f in "${files[@]}"; do preload+=(--preload-file "$root/assets/$f@/assets/$f"); done

rm -f "$out"/index.*
emcc -O2 "$root/bench/web/bare_page.c" -o "$out/bare.js" \
  -I"$CHIDON_WEB_PREFIX/include" -L"$CHIDON_WEB_PREFIX/lib" \
  -lSDL2_ttf -lharfbuzz -lfreetype -lSDL2_image -lSDL2 -lsqlite3 \
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0 \
  "${preload[@]}"
# The page itself is written here: emcc's own HTML step minifies with a tool call that this
# emscripten gets wrong.
cp "$root/bench/web/bare_page.html" "$out/index.html"
echo "bare page: $out/index.html"
