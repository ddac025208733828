#!/usr/bin/env bash
# The end-to-end suite: starts the built program as a user does, on private
# virtual desktops, and drives its pages through WebKitWebDriver and its
# windows through the X server. Exits non-zero when a scenario fails.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${PAGEWREN_BUILD_DIR:-$root/build}"
export PAGEWREN_BUILD_DIR="$build"

missing=()
for tool in node cc Xvfb openbox dbus-daemon xdotool wmctrl xwininfo xprop import WebKitWebDriver \
            desktop-file-validate update-mime-database cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "e2e: missing tools: ${missing[*]} (scripts/deps.sh installs them)" >&2
  exit 1
fi
# The program runs as a Korean user runs it (e2e/lib/desktop.js sets it).
if ! locale -a 2>/dev/null | grep -qiE '^ko_KR\.utf-?8$'; then
  echo "e2e: no ko_KR.UTF-8 locale (scripts/deps.sh makes it)" >&2
  exit 1
fi
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 LANGUAGE=ko
if [ ! -x "$build/bin/pagewren" ]; then
  echo "e2e: no program at $build/bin/pagewren (run scripts/build.sh first)" >&2
  exit 1
fi

mkdir -p "$build/e2e"
cc -O2 -Wall -o "$build/e2e/xdnd-drop" e2e/tools/xdnd_drop.c -lX11 || exit 1
rm -rf "$build/e2e-screenshots"

groups="$(mktemp)"
export PAGEWREN_E2E_GROUPS="$groups"
export NO_AT_BRIDGE=1
cleanup() {
  # Whatever a killed runner left behind: every process group it started.
  while read -r pid; do kill -KILL -- "-$pid" 2>/dev/null; done < "$groups"
  rm -f "$groups"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

timeout --kill-after=10 "${PAGEWREN_E2E_TIMEOUT:-900}" \
  node --test --test-concurrency="${PAGEWREN_E2E_JOBS:-2}" e2e/tests/*.test.js
status=$?
echo "e2e: screenshots in $build/e2e-screenshots"
if [ $status -eq 0 ]; then echo "e2e: all scenarios passed"; else echo "e2e: FAILED (status $status)"; fi
exit $status
