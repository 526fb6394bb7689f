#!/usr/bin/env bash
# Writes precompressed copies (.br, and .gz for browsers without brotli) beside the files of a
# site, for a server that sends them as they are. A copy is kept when it saves a hundredth or
# more: on the phone's network every saved byte counts, even of packed PNG and MP3 data.
#   web-precompress.sh DIR        (CHIDON_WEB_JOBS files at a time, 4 by default)
set -euo pipefail
dir="${1:?web-precompress.sh needs a folder}"
one() {
  local file="$1" size copy
  gzip -9 -k -f -n "$file"
  brotli -q 11 -k -f "$file"
  size=$(stat -c %s "$file")
  for copy in "$file.gz" "$file.br"; do
    [ "$(stat -c %s "$copy")" -le "$((size * 99 / 100))" ] || rm "$copy"
  done
}
export -f one
find "$dir" -type f -size +1k ! -name '*.gz' ! -name '*.br' -print0 |
  xargs -0 -r -n1 -P "${CHIDON_WEB_JOBS:-4}" bash -c 'one "$1"' _
