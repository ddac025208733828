#!/usr/bin/env bash
# Builds the fuzz targets in their own folder and runs each for a bounded time.
#   shell/fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${root}/build-fuzz"
cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DPAGEWREN_FUZZ=ON -DPAGEWREN_TESTS=OFF -DPAGEWREN_GTK=OFF -DPAGEWREN_BUILD_WEB=OFF >/dev/null
cmake --build "${build}" --target percent_decode_fuzz recent_reader_fuzz menu_reader_fuzz arguments_fuzz
for target in percent_decode recent_reader menu_reader arguments; do
  work="${build}/fuzz-corpus/${target}"
  mkdir -p "${work}"
  echo "== ${target}: ${seconds} s"
  # New inputs go to the build folder; the committed seeds stay as they are.
  "${build}/bin/${target}_fuzz" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${work}" "${root}/shell/fuzz/corpus/${target}"
done
