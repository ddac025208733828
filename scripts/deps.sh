#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Pagewren.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev python3
  libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libasio-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs npm
  xvfb xauth dbus dbus-x11 openbox xdotool wmctrl x11-utils imagemagick
  fonts-nanum webkit2gtk-driver shared-mime-info desktop-file-utils
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Node.js and npm may come from elsewhere on a developer's machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for folder in web e2e; do
  if [ -f "$folder/package-lock.json" ]; then
    if [ ! -d "$folder/node_modules" ] || [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
      (cd "$folder" && npm ci --no-audit --no-fund)
    fi
  fi
done
