#!/usr/bin/env bash
# Installs what is missing, builds, starts chidon-server on loopback (unless one is already
# running there) and opens the game pointed at it. Extra arguments go to the game, e.g.
#   ./scripts/play.sh --profile-dir /tmp/player2     # a second player on the same machine
# With --web it builds the browser version instead and serves it from chidon-server, printing
# the address to open; --web --lan serves it on this machine's network address for a phone.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--web" ]; then
  shift
  bind=127.0.0.1
  if [ "${1:-}" = "--lan" ]; then
    shift
    bind="$(hostname -I 2>/dev/null | awk '{print $1}')"
    [ -n "$bind" ] || { echo "play.sh: no network address found for --lan" >&2; exit 1; }
  fi
  ./scripts/build-web.sh
  ./scripts/install-deps.sh
  JOBS=${JOBS:-$(nproc)} ./scripts/dev-build.sh chidon-server
  http_port=${CHIDON_HTTP_PORT:-8780}
  data="${XDG_DATA_HOME:-$HOME/.local/share}/chidon-server"
  mkdir -p "$data"
  # The page reaches matches on the port after its own (its default), and the server list it
  # is given names the address it was opened on.
  echo "open http://$bind:$http_port/ (Ctrl-C stops the server; log in $data/server.log)" >&2
  exec build/server/chidon-server --bind "$bind" --http-port "$http_port" \
    --ws-port "$((http_port + 1))" --db "$data/accounts.db" --questions assets/sqlite.db \
    --servers "$bind" --web build-web/site 2>>"$data/server.log"
fi
./scripts/install-deps.sh
JOBS=${JOBS:-$(nproc)} ./scripts/dev-build.sh chidon chidon-server

http_port=${CHIDON_HTTP_PORT:-8780}
ws_port=${CHIDON_WS_PORT:-8781}
data="${XDG_DATA_HOME:-$HOME/.local/share}/chidon-server"
mkdir -p "$data"

server_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null; then
  build/server/chidon-server --bind 127.0.0.1 --http-port "$http_port" --ws-port "$ws_port" \
    --db "$data/accounts.db" --questions assets/sqlite.db --servers 127.0.0.1 \
    2>>"$data/server.log" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill -INT "$server_pid" 2>/dev/null; wait 2>/dev/null' EXIT
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null && break
    sleep 0.1
  done
  echo "chidon-server on 127.0.0.1:$http_port (http) and :$ws_port (ws); log in $data/server.log" >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display found: try 'xvfb-run ./scripts/play.sh', or add --headless --automation PORT" >&2
fi
build/app/chidon --account "http://127.0.0.1:$http_port" --match-hosts 127.0.0.1 \
  --private-host 127.0.0.1 --match-port "$ws_port" "$@"
