#!/usr/bin/env bash
# Builds the web version's C libraries from Debian's own source packages with emscripten, once,
# into $CHIDON_WEB_CACHE/prefix; a package is rebuilt only when its Debian version or its recipe
# below changes (a stamp per package records both).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=web-env.sh
. "$here/web-env.sh"

jobs="${CHIDON_WEB_JOBS:-4}"
"$here/install-deps.sh" --only "$here/web-packages.txt"

# Source packages come from the suites the machine already installs from.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/chidon-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${as_root[@]}" tee "$list" > /dev/null
    "${as_root[@]}" apt-get update -q
  fi
}

# The version apt-get source would fetch, read from the name of its .dsc.
debian_version() {
  apt-get source -qq --print-uris "$1" | awk '{print $2}' | grep '\.dsc$' |
    sed -e "s/^$1_//" -e 's/\.dsc$//' | head -n1
}

common_cmake=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  "-DCMAKE_INSTALL_PREFIX=$CHIDON_WEB_PREFIX" "-DCMAKE_PREFIX_PATH=$CHIDON_WEB_PREFIX"
  "-DCMAKE_FIND_ROOT_PATH=$CHIDON_WEB_PREFIX" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
)

cmake_package() { # source dir, options...
  local src="$1"
  shift
  rm -rf "$work/build"
  emcmake cmake -S "$src" -B "$work/build" "${common_cmake[@]}" "$@"
  cmake --build "$work/build" -j"$jobs"
  cmake --install "$work/build"
}

recipe_libsdl2() {
  cmake_package "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF \
    -DSDL_THREADS=OFF
}
recipe_freetype() {
  cmake_package "$1" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
recipe_harfbuzz() {
  cmake_package "$1" -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF \
    -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_BUILD_TESTS=OFF
}
recipe_libsdl2_ttf() {
  cmake_package "$1" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON -DSDL2TTF_SAMPLES=OFF
}
recipe_libsdl2_image() {
  # PNG through the built-in stb_image reader; nothing that needs an outside library.
  cmake_package "$1" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF -DSDL2IMAGE_DEPS_SHARED=OFF
}
recipe_libsdl2_mixer() {
  # WAV and MP3 (the built-in dr_mp3 reader) are all the game plays.
  cmake_package "$1" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
    -DSDL2MIXER_WAVE=ON -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_SAMPLES=OFF
}
recipe_fribidi() {
  # The Unicode tables ship generated in lib/, so only the library is built. The tarball's
  # config.sub predates emscripten; Debian's current one (as dh_update_autotools_config does).
  rm -rf "$work/build"
  mkdir -p "$work/build"
  cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$1/"
  (cd "$work/build" &&
    emconfigure "$1/configure" --host=wasm32-unknown-emscripten --prefix="$CHIDON_WEB_PREFIX" \
      --disable-shared --enable-static &&
    emmake make -j"$jobs" -C lib && emmake make -C lib install &&
    install -D -m644 fribidi.pc "$CHIDON_WEB_PREFIX/lib/pkgconfig/fribidi.pc")
}
recipe_sqlite3() {
  # The amalgamation is made with the host's tools (tclsh), then compiled for the web.
  rm -rf "$work/build"
  mkdir -p "$work/build"
  (cd "$work/build" && "$1/configure" > /dev/null && make sqlite3.c sqlite3.h > /dev/null)
  emcc -O2 -c "$work/build/sqlite3.c" -o "$work/build/sqlite3.o" -DSQLITE_THREADSAFE=0 \
    -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0
  mkdir -p "$CHIDON_WEB_PREFIX/lib" "$CHIDON_WEB_PREFIX/include"
  rm -f "$CHIDON_WEB_PREFIX/lib/libsqlite3.a"
  emar rcs "$CHIDON_WEB_PREFIX/lib/libsqlite3.a" "$work/build/sqlite3.o"
  install -m644 "$work/build/sqlite3.h" "$CHIDON_WEB_PREFIX/include/"
}

# Header-only libraries from the host, each through a folder that shows only it (never
# /usr/include itself, whose C headers are not emscripten's).
expose_headers() {
  local dir="$CHIDON_WEB_CACHE/host-headers" lib
  for lib in nlohmann boost; do
    mkdir -p "$dir/$lib"
    ln -sfn "/usr/include/$lib" "$dir/$lib/$lib"
  done
}

# What each package is built against: a rebuild of one of these rebuilds it too.
declare -A needs=(
  [harfbuzz]="freetype"
  [libsdl2-ttf]="libsdl2 freetype harfbuzz"
  [libsdl2-image]="libsdl2"
  [libsdl2-mixer]="libsdl2"
)

build_package() { # source package name
  local pkg="$1" fn="recipe_${1//-/_}" version recipe want dep
  version="$(debian_version "$pkg")"
  [ -n "$version" ] || {
    echo "web-deps: no source version for $pkg" >&2
    exit 1
  }
  recipe="$({
    declare -f "$fn" cmake_package
    printf '%s\n' "${common_cmake[@]}"
    emcc --version 2> /dev/null | sed -n 1p
    for dep in ${needs[$pkg]:-}; do cat "$CHIDON_WEB_CACHE/stamps/$dep"; done
  } | sha256sum | cut -c1-16)"
  want="$version $recipe"
  if [ "$(cat "$CHIDON_WEB_CACHE/stamps/$pkg" 2> /dev/null)" = "$want" ]; then
    return 0
  fi
  echo "web-deps: building $pkg $version" >&2
  work="$CHIDON_WEB_CACHE/work/$pkg"
  rm -rf "$work"
  mkdir -p "$work/src"
  (cd "$work/src" && apt-get source -qq "$pkg=$version" > /dev/null)
  local src
  src="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  local started=$SECONDS
  "$fn" "$src"
  mkdir -p "$CHIDON_WEB_CACHE/stamps"
  echo "$want" > "$CHIDON_WEB_CACHE/stamps/$pkg"
  echo "web-deps: $pkg $version built in $((SECONDS - started)) s" >&2
  rm -rf "$work"
}

ensure_deb_src
chidon_web_env
expose_headers
# Two chains at once, each in the order its packages need each other: SDL2's configure step
# (minutes of one-core checks under emscripten) then overlaps the other chain's compiling.
chain() {
  for pkg in "$@"; do build_package "$pkg"; done
}
chain libsdl2 libsdl2-image libsdl2-mixer &
sdl=$!
chain sqlite3 fribidi freetype harfbuzz &
text=$!
status=0
wait "$sdl" || status=1
wait "$text" || status=1
[ "$status" -eq 0 ] || {
  echo "web-deps: a package failed to build (its output is above)" >&2
  exit 1
}
build_package libsdl2-ttf
