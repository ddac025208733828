#!/usr/bin/env bash
# Builds the page and the shell: build/bin/pagewren, web/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEWREN_BUILD_WEB=ON -DPAGEWREN_GTK=ON "$@" >/dev/null
cmake --build build
