#!/usr/bin/env bash
# Tests the Debian packages: builds them (scripts/package.sh), checks their contents and
# control data, runs the unpacked server from its unit's own command line on loopback, checks the
# unit with systemd-analyze, and, where a private mount namespace is allowed, installs, runs,
# removes and purges both packages in a throwaway overlay of this system (never the system
# itself). Every server it starts listens on 127.0.0.1 only.
#   ./scripts/test-package.sh [--build-dir DIR]   # DIR: only run cpack from that build
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"

build_dir=""
if [ "${1:-}" = "--build-dir" ]; then
  build_dir="$(realpath "${2:?--build-dir needs a folder}")"
fi

tmp="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
note() { echo "test-package: $*" >&2; }

# --- build ---------------------------------------------------------------------------------
if [ -z "$build_dir" ]; then
  ./scripts/package.sh "$tmp/debs" >/dev/null
else
  for tool in dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { note "SKIP: $tool is missing (scripts/package-packages.txt)"; exit 77; }
  done
  cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$tmp/debs" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack"; }
fi
server_deb="$(ls "$tmp"/debs/chidon-server_*.deb)"
game_deb="$(ls "$tmp"/debs/chidon_*.deb)"

# --- contents ------------------------------------------------------------------------------
# Whole listings first: grep -q on a pipe would stop dpkg-deb with a broken pipe.
dpkg-deb -c "$server_deb" >"$tmp/server.tar"
dpkg-deb -c "$game_deb" >"$tmp/game.tar"
for p in server game; do awk '{print $6}' "$tmp/$p.tar" | sed 's|^\./|/|; s|/$||' >"$tmp/$p.list"; done
has() { grep -qxF "$2" "$tmp/$1.list" || fail "$1 package lacks $2"; }
for path in /usr/bin/chidon-server /usr/bin/chidon-admin /usr/share/chidon/sqlite.db \
  /usr/lib/systemd/system/chidon-server.service /etc/chidon/chidon-server.conf \
  /etc/chidon/blocked-names.txt; do
  has server "$path"
done
for path in /usr/bin/chidon /usr/share/applications/chidon.desktop \
  /usr/share/icons/hicolor/256x256/apps/chidon.png; do
  has game "$path"
done
# Every asset of the source tree, where the game looks beside its binary.
(cd assets && find . -type f | sed 's|^\.|/usr/share/chidon/assets|') | sort >"$tmp/assets.want"
grep '^/usr/share/chidon/assets/' "$tmp/game.list" | sort >"$tmp/assets.got" || true
comm -23 "$tmp/assets.want" "$tmp/assets.got" | head -5 >"$tmp/assets.missing"
[ ! -s "$tmp/assets.missing" ] || fail "game package lacks $(tr '\n' ' ' <"$tmp/assets.missing")"
# Both packages own /usr/share/chidon; no file may be in both.
files() { awk '/^-/ {print $6}' "$tmp/$1.tar" | sort; }
shared="$(comm -12 <(files server) <(files game))"
[ -z "$shared" ] || fail "in both packages: $shared"
if grep -q '^/etc' "$tmp/game.list"; then fail "the game package installs under /etc"; fi
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/chidon-server$' "$tmp/server.tar" ||
  fail "chidon-server is not an executable owned by root"

[ "$(dpkg-deb -I "$server_deb" conffiles | sort | tr '\n' ' ')" = \
  "/etc/chidon/blocked-names.txt /etc/chidon/chidon-server.conf " ] ||
  fail "the settings and the blocked names are not both conffiles"
for script in postinst prerm postrm; do
  dpkg-deb -I "$server_deb" "$script" >/dev/null || fail "server package lacks $script"
done
# Depends, one package name a line.
depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g'; }
depends "$server_deb" >"$tmp/server.depends"
depends "$game_deb" >"$tmp/game.depends"
needs() {
  grep -qxF "$2" "$tmp/$1.depends" || fail "$1 package does not depend on $2: $(tr '\n' ' ' <"$tmp/$1.depends")"
}
for dep in adduser libc6 libsqlite3-0 libssl3 libpq5 libstdc++6; do needs server "$dep"; done
for dep in libc6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libfribidi0; do
  needs game "$dep"
done
if command -v desktop-file-validate >/dev/null; then
  dpkg-deb --fsys-tarfile "$game_deb" | tar -xOf - ./usr/share/applications/chidon.desktop \
    >"$tmp/chidon.desktop"
  desktop-file-validate "$tmp/chidon.desktop" || fail "the menu entry is not valid"
else
  note "desktop-file-validate missing: menu entry not checked"
fi
note "contents and control data: ok"

# --- the unit's command line ---------------------------------------------------------------
# Prints, one argument a line, what systemd would run for the unit in ROOT: its ExecStart
# with the variables of its EnvironmentFile (${X} one argument, $X split at whitespace), after
# the assignments given. Paths in the unit are taken inside ROOT; the command's are not changed.
unit_command() {
  python3 - "$@" <<'PY'
import re, sys
root, unit, overrides = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = open(root + unit).read().splitlines()
value = lambda key: next(l.split("=", 1)[1] for l in lines if l.startswith(key + "="))
env = {}
for line in open(root + value("EnvironmentFile")).read().splitlines():
    line = line.strip()
    if line and not line.startswith("#"):
        k, v = line.split("=", 1)
        env[k] = v
for o in overrides:
    k, v = o.split("=", 1)
    env[k] = v
args = []
for word in value("ExecStart").split():
    m = re.fullmatch(r"\$\{(\w+)\}|\$(\w+)", word)
    if m and m.group(1):
        args.append(env.get(m.group(1), ""))
    elif m:
        args.extend(env.get(m.group(2), "").split())
    else:
        args.append(word)
print("\n".join(args))
PY
}

# Starts ARGS... (a server command line) in the background, its log in $tmp/server.log, and
# sets http_port and ws_port from its first log line, admin_port from the admin port's.
start_server() {
  "$@" 2>"$tmp/server.log" &
  server_pid=$!
  for _ in $(seq 200); do
    grep -q '^.*listening on' "$tmp/server.log" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.log" >&2; fail "the server stopped"; }
    sleep 0.05
  done
  read -r http_port ws_port < <(sed -n 's/.*listening on 127\.0\.0\.1: http \([0-9]*\), ws \([0-9]*\),.*/\1 \2/p' \
    "$tmp/server.log")
  [ -n "${ws_port:-}" ] || { cat "$tmp/server.log" >&2; fail "not listening on 127.0.0.1"; }
  admin_port="$(sed -n 's/.*admin on 127\.0\.0\.1: http \([0-9]*\).*/\1/p' "$tmp/server.log")"
  [ -n "$admin_port" ] || { cat "$tmp/server.log" >&2; fail "no admin port on 127.0.0.1"; }
}

# A name registered, a win reported with its token, both seen in /gettop; the match port
# completes a WebSocket handshake.
check_server() {
  local base="http://127.0.0.1:$http_port" name=pkg$RANDOM
  [ "$(curl -sf "$base/gettop")" = '{"users":[]}' ] || fail "/gettop of a new store"
  local token
  token="$(curl -sf -D - -o /dev/null "$base/nickname/$name" | tr -d '\r' |
    sed -n 's/^X-Chidon-Token: //Ip')"
  [ -n "$token" ] || fail "/nickname/$name gave no token"
  [ "$(curl -sf -H "Authorization: Bearer $token" "$base/update/$name/1")" = 1 ] ||
    fail "/update/$name/1"
  [ "$(curl -sf "$base/gettop")" = "{\"users\":[{\"nickname\":\"$name\",\"wins\":1}]}" ] ||
    fail "/gettop after a win: $(curl -s "$base/gettop")"
  # curl waits on the open connection until its time runs out.
  local answer
  answer="$(curl -s -i --max-time 1 -H "Authorization: Bearer $token" \
    -H "Connection: Upgrade" -H "Upgrade: websocket" \
    -H "Sec-WebSocket-Version: 13" -H "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==" \
    "http://127.0.0.1:$ws_port/random/$name/1" 2>/dev/null || true)"
  [[ "$answer" == "HTTP/1.1 101 "* ]] || fail "no WebSocket handshake on the match port: $answer"
  [ "$(curl -sf "http://127.0.0.1:$admin_port/healthz")" = ok ] || fail "/healthz is not ok"
  # Read whole before grep looks: under pipefail, grep -q leaving early can fail curl's write.
  local metrics
  metrics="$(curl -sf "http://127.0.0.1:$admin_port/metrics")" || fail "no /metrics"
  grep -q '^chidon_build_info{version=' <<<"$metrics" || fail "/metrics gives no build version"
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "the server did not stop cleanly on SIGTERM"
  server_pid=""
}

# Loopback and free ports, over the installed settings.
loopback=(CHIDON_BIND=127.0.0.1 CHIDON_HTTP_PORT=0 CHIDON_WS_PORT=0 CHIDON_ADMIN_PORT=0
  CHIDON_SERVERS=127.0.0.1)

# --- the unpacked server, without systemd --------------------------------------------------
root="$tmp/root"
dpkg -x "$server_deb" "$root"
unit=/usr/lib/systemd/system/chidon-server.service
# check_server reports a win the moment it registers a name: no match fits in between, so the
# bound on how fast reported wins may come is turned off.
mapfile -t cmd < <(unit_command "$root" "$unit" "${loopback[@]}" CHIDON_DB="$tmp/accounts.db" \
  CHIDON_OPTIONS="--simulated-match-seconds 0")
# The binary and the bank from the unpacked package, not from the system or the source tree.
cmd[0]="$root${cmd[0]}"
for i in "${!cmd[@]}"; do
  case "${cmd[$i]}" in
    --questions | --blocked-names) cmd[$((i + 1))]="$root${cmd[$((i + 1))]}" ;;
  esac
done
[[ " ${cmd[*]} " == *" --blocked-names $root/etc/chidon/blocked-names.txt "* ]] ||
  fail "the unit does not give the installed blocked names: ${cmd[*]}"
[[ " ${cmd[*]} " == *" --questions $root/usr/share/chidon/sqlite.db "* ]] ||
  fail "the unit does not give the installed bank: ${cmd[*]}"
start_server "${cmd[@]}"
check_server
[ "$(curl -s "http://127.0.0.1:$http_port/nickname/nazi4life")" = False ] ||
  fail "the default blocked names are not refused"
stop_server
[ -s "$tmp/accounts.db" ] || fail "no account store written"
grep -q '^pkg' <<<"$("$root/usr/bin/chidon-admin" --db "$tmp/accounts.db" list)" ||
  fail "chidon-admin does not list the store's accounts"
note "unpacked server from its unit's command line: ok"

if command -v systemd-analyze >/dev/null; then
  # The unit as installed, its binary and settings re-pointed into the unpacked tree.
  mkdir -p "$tmp/unit"
  sed "s|/usr/bin/chidon-server|$root/usr/bin/chidon-server|; s|/etc/chidon/|$root/etc/chidon/|" \
    "$root$unit" >"$tmp/unit/chidon-server.service"
  # verify exits 0 on warnings; any line it prints is a fault.
  out="$(systemd-analyze verify "$tmp/unit/chidon-server.service" 2>&1)" || true
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  note "systemd-analyze verify: ok"
else
  note "systemd-analyze missing (Debian's systemd): unit not verified"
fi

# --- dpkg -i, remove and purge in a throwaway overlay of this system -----------------------
if ! unshare -m true 2>/dev/null || [ "$(id -u)" -ne 0 ]; then
  note "SKIP install test: needs root and a private mount namespace (unshare -m)"
  exit 0
fi
# What the unit runs, as user chidon in the installed tree, with its store in /var/lib/chidon.
mapfile -t cmd < <(unit_command "$root" "$unit" "${loopback[@]}")
mkdir -p "$tmp/ovl"
# Inside the namespace a tmpfs holds the overlay's changes, so nothing reaches the real system
# and all of it goes when the namespace ends. The source tree's assets are hidden there, so the
# game must find its own.
unshare -m --propagation private bash -s "$tmp/ovl" "$src/assets" "$server_deb" "$game_deb" \
  "${cmd[@]}" <<'INNER'
set -euo pipefail
t="$1" source_assets="$2" server_deb="$3" game_deb="$4"
shift 4
fail() { echo "test-package: FAIL (install): $*" >&2; exit 1; }
mount -t tmpfs tmpfs "$t"
mkdir -p "$t/up" "$t/work" "$t/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$t/up,workdir=$t/work" "$t/root"
r="$t/root"
mount -t proc proc "$r/proc"
mount --rbind /dev "$r/dev"
mount -t tmpfs tmpfs "$r/tmp"
mount -t tmpfs tmpfs "$r/run"
if [ -d "$r$source_assets" ]; then mount -t tmpfs tmpfs "$r$source_assets"; fi
cp "$server_deb" "$game_deb" "$r/tmp/"
server_deb="/tmp/$(basename "$server_deb")" game_deb="/tmp/$(basename "$game_deb")"
in_root() { chroot "$r" "$@"; }
has_user() { in_root getent passwd chidon >/dev/null; }
quietly() { "$@" >"$t/log" 2>&1 || { cat "$t/log" >&2; fail "$*"; }; }

if has_user; then fail "this system already has a user chidon"; fi
quietly in_root dpkg -i "$server_deb" "$game_deb"
has_user || fail "postinst made no user chidon"
[ "$(in_root stat -c '%U %a' /var/lib/chidon)" = "chidon 750" ] ||
  fail "/var/lib/chidon is $(in_root stat -c '%U %a' /var/lib/chidon)"
[ -L "$r/etc/systemd/system/multi-user.target.wants/chidon-server.service" ] ||
  fail "the service is not enabled"

# The server as its unit runs it: user chidon, the installed settings, loopback ports.
chroot "$r" setpriv --reuid chidon --regid chidon --init-groups -- "$@" 2>"$t/server.log" &
pid=$!
port=""
for _ in $(seq 200); do
  port="$(sed -n 's/.*listening on 127\.0\.0\.1: http \([0-9]*\),.*/\1/p' "$t/server.log")"
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || { cat "$t/server.log" >&2; fail "the installed server stopped"; }
  sleep 0.05
done
[ -n "$port" ] || { cat "$t/server.log" >&2; fail "the installed server is not on 127.0.0.1"; }
[ "$(curl -sf "http://127.0.0.1:$port/nickname/pkgkeep")" = True ] ||
  fail "/nickname/ of the installed server"
grep -q '"users"' <<<"$(curl -sf "http://127.0.0.1:$port/gettop")" || fail "/gettop of the installed server"
aport="$(sed -n 's/.*admin on 127\.0\.0\.1: http \([0-9]*\).*/\1/p' "$t/server.log")"
[ "$(curl -sf "http://127.0.0.1:$aport/healthz")" = ok ] || fail "/healthz of the installed server"
kill -TERM $pid
wait $pid || fail "the installed server did not stop cleanly"
[ "$(in_root stat -c %U /var/lib/chidon/accounts.db)" = chidon ] || fail "no store written by chidon"

# The installed game finds its installed assets (the source tree's are hidden) and answers.
gport="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
chroot "$r" /usr/bin/chidon --headless --automation "$gport" --profile-dir /tmp/profile \
  >"$t/game.log" 2>&1 &
game=$!
python3 - "$gport" <<'PY' || { cat "$t/game.log" >&2; fail "the installed game did not answer"; }
import json, socket, sys, time
deadline = time.time() + 30
while True:
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
        break
    except OSError:
        if time.time() > deadline:
            raise
        time.sleep(0.05)
f = s.makefile("rw")
for cmd in ({"cmd": "scene"}, {"cmd": "quit"}):
    f.write(json.dumps(cmd) + "\n")
    f.flush()
    reply = json.loads(f.readline())
    if not reply.get("ok"):
        sys.exit(f"{cmd}: {reply}")
PY
wait $game || { cat "$t/game.log" >&2; fail "the installed game exited with a fault"; }

# A change to the settings survives a reinstall; removal keeps the data and the user; a purge
# drops the settings and the user and still keeps the data.
sed -i 's/^CHIDON_SERVERS=.*/CHIDON_SERVERS=play.example.org/' "$r/etc/chidon/chidon-server.conf"
quietly in_root dpkg -i "$server_deb"
grep -qx 'CHIDON_SERVERS=play.example.org' "$r/etc/chidon/chidon-server.conf" ||
  fail "a reinstall replaced the operator's settings"
quietly in_root dpkg -r chidon-server chidon
[ -s "$r/var/lib/chidon/accounts.db" ] || fail "removal lost the account store"
has_user || fail "removal dropped the user chidon"
if [ -e "$r/usr/bin/chidon-server" ] || [ -e "$r/usr/bin/chidon" ]; then
  fail "removal left a binary"
fi
quietly in_root dpkg -P chidon-server
[ -s "$r/var/lib/chidon/accounts.db" ] || fail "purge lost the account store"
if has_user; then fail "purge left the user chidon"; fi
if [ -e "$r/etc/chidon/chidon-server.conf" ]; then fail "purge left the settings"; fi
INNER
note "dpkg -i, run as chidon, reinstall, remove and purge in an overlay: ok"
note "all passed"
