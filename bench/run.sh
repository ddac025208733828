#!/bin/sh
# Builds the benchmark programs and runs them all under Xvfb in one run.
# Usage: bench/run.sh [build folder] [--quick]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DPAGEWREN_BUILD_WEB=OFF
fi
cmake --build "$build" --target bench
exec xvfb-run -a python3 "$root/bench/run.py" "$build" "$@"
