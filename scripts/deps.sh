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
  fonts-nanum webkit2gtk-driver shared-mime-info desktop-file-utils locales
  at-spi2-core python3-gi gir1.2-atspi-2.0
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

sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The desktop and end-to-end tests run as a Korean user does, under ko_KR.UTF-8,
# so that GTK's own texts (dialogs, the about window, menus) are Korean.
has_korean_locale() { locale -a 2>/dev/null | grep -qiE '^ko_KR\.utf-?8$'; }
if ! has_korean_locale; then
  echo "Making the ko_KR.UTF-8 locale"
  $sudo localedef -i ko_KR -c -f UTF-8 ko_KR.UTF-8 || true
  if ! has_korean_locale; then
    echo "deps: could not make the ko_KR.UTF-8 locale (localedef -i ko_KR -f UTF-8 ko_KR.UTF-8)" >&2
    exit 1
  fi
fi

for folder in web e2e; do
  if [ -f "$folder/package-lock.json" ]; then
    if [ ! -d "$folder/node_modules" ] || [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
      (cd "$folder" && npm ci --no-audit --no-fund)
    fi
  fi
done
