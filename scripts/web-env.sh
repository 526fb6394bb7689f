# Sourced by the web build's scripts: where the dependency cache lives and how Debian's
# emscripten is pointed at writable, offline settings of our own.
# shellcheck shell=bash

CHIDON_WEB_CACHE="${CHIDON_WEB_CACHE:-$HOME/.cache/chidon-web}"
CHIDON_WEB_PREFIX="$CHIDON_WEB_CACHE/prefix"
export CHIDON_WEB_CACHE CHIDON_WEB_PREFIX

chidon_web_env() {
  mkdir -p "$CHIDON_WEB_CACHE"
  local em_root=/usr/share/emscripten
  # The package's cache is read-only and frozen; a copy of it lets emcc add the system
  # libraries a setting needs (built offline from the package's own sources).
  if [ ! -f "$CHIDON_WEB_CACHE/em-cache/.copied" ]; then
    rm -rf "$CHIDON_WEB_CACHE/em-cache"
    cp -a "$em_root/cache" "$CHIDON_WEB_CACHE/em-cache"
    touch "$CHIDON_WEB_CACHE/em-cache/.copied"
  fi
  local node_path
  for node_path in /usr/share/nodejs /usr/lib/nodejs; do
    [ -d "$node_path/acorn" ] && break
  done
  # NODE_JS as a plain string: the package's list form makes the linker print a TypeError.
  cat > "$CHIDON_WEB_CACHE/emscripten.config" <<EOF
EMSCRIPTEN_ROOT = '$em_root'
LLVM_ROOT = '/usr/bin'
BINARYEN_ROOT = '/usr'
NODE_JS = '$(command -v node)'
FROZEN_CACHE = False
CACHE = '$CHIDON_WEB_CACHE/em-cache'
LLVM_ADD_VERSION = '14'
CLANG_ADD_VERSION = '14'
EOF
  export EM_CONFIG="$CHIDON_WEB_CACHE/emscripten.config"
  export EM_CACHE="$CHIDON_WEB_CACHE/em-cache"
  export NODE_PATH="$node_path"
  export EM_PKG_CONFIG_PATH="$CHIDON_WEB_PREFIX/lib/pkgconfig"
  export PKG_CONFIG_PATH="$CHIDON_WEB_PREFIX/lib/pkgconfig"
}
