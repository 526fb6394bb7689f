#!/usr/bin/env bash
# Builds the browser version: installs what it needs, builds the C libraries once (reused after,
# see web-deps.sh), compiles the game with emscripten into build-web/ and leaves the site in
# build-web/site/, ready for `chidon-server --web build-web/site`.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
jobs="${CHIDON_WEB_JOBS:-4}"

"$here/install-deps.sh" --only "$here/web-packages.txt"
build="$root/build-web"
mkdir -p "$build"
# The assets as the page gets them: the same files but those app/web/left-out.txt names, with the
# PNGs recompressed (same pixels, checked by Debian's python3-pil, hence Debian's python). Done
# while the libraries build, whose longest step (SDL2's configure checks) keeps only one core busy
# for minutes.
packed="$build/assets"
CHIDON_WEB_JOBS="$jobs" /usr/bin/python3 "$here/web-pack-png.py" "$root/assets" \
  "$root/app/web/left-out.txt" "$packed" > "$build/pack-png.log" 2>&1 &
packing=$!

"$here/web-deps.sh"
# shellcheck source=web-env.sh
. "$here/web-env.sh"
chidon_web_env

emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCHIDON_WEB_PREFIX="$CHIDON_WEB_PREFIX" -DCHIDON_WEB_HEADERS="$CHIDON_WEB_CACHE/host-headers" \
  > "$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
cmake --build "$build" -j"$jobs" --target chidon

site="$build/site"
rm -rf "$site"
mkdir -p "$site"
cp "$root/app/web/index.html" "$build/app/chidon.js" "$build/app/chidon.wasm" "$site/"

wait "$packing" || {
  cat "$build/pack-png.log" >&2
  echo "build-web: recompressing the PNGs failed" >&2
  exit 1
}
cat "$build/pack-png.log" >&2

# The paths a list of app/web/ names, one a line, without its # comments.
listed() {
  local path
  while read -r path; do
    path="${path%%#*}"
    path="${path//[[:space:]]/}"
    [ -z "$path" ] || echo "$path"
  done < "$root/app/web/$1"
}

# An asset left out of the page that a source of the game names would be missing in the browser
# only: the build stops instead.
while read -r path; do
  if grep -rlF --include='*.cpp' --include='*.h' --include='*.js' "$(basename "$path")" \
    "$root"/{app,core,engine,game,net,screens} >&2; then
    echo "build-web: $path is left out of the page (app/web/left-out.txt) but named above" >&2
    exit 1
  fi
done < <(listed left-out.txt)

# The first package, in the file system before main() runs: what the first screens need.
first=()
while read -r path; do
  first+=(--preload "$packed/$path@/assets/$path")
done < <(listed first-assets.txt)
(cd "$site" && python3 /usr/share/emscripten/tools/file_packager.py first.data "${first[@]}" \
  --js-output=first.js --no-heap-copy > /dev/null)
# The rest, fetched once the game runs.
python3 "$here/web-late-assets.py" "$packed" "$root/app/web/first-assets.txt" "$site/late"

# Precompressed copies beside the files, for the server to send as they are.
CHIDON_WEB_JOBS="$jobs" "$here/web-precompress.sh" "$site"
echo "site: $site ($(du -sh --exclude='*.gz' --exclude='*.br' "$site" | cut -f1) raw)" >&2
