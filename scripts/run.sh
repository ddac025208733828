#!/usr/bin/env bash
# Sets up, builds and starts Pagewren; arguments are documents to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/bin/pagewren" "$@"
else
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/bin/pagewren" "$@"
fi
