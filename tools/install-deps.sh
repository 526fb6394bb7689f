#!/usr/bin/env bash
# Installs the Debian packages that the asset generators in tools/ need (not the game's build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../scripts/install-deps.sh" --only "$here/packages.txt"
