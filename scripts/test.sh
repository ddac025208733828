#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and desktop tests of the shell,
# the page's tests, the sanitizer builds, the fuzzers and the end-to-end suite.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export NO_AT_BRIDGE=1

"$root/scripts/deps.sh" || exit 1
jobs=$(nproc)
passed=0; failed=0; failed_stages=()

stage() {
  local name=$1; shift
  echo "==> $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failed_stages+=("$name"); fi
}

build_tree() {  # folder, cmake options...
  local folder=$1; shift
  cmake -S . -B "$folder" -G Ninja "$@" >/dev/null && cmake --build "$folder" -j "$jobs"
}

# GTK's own texts in the desktop tests as a Korean user sees them.
korean=(env LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 LANGUAGE=ko)

stage "build" build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEWREN_BUILD_WEB=ON -DPAGEWREN_GTK=ON
stage "unit tests" ctest --test-dir build -L unit --output-on-failure -j "$jobs"
stage "desktop tests" "${korean[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build -L gtk --output-on-failure
if [ -f web/package.json ]; then
  stage "page tests" bash -c "cd web && npm test --silent"
fi
stage "address and undefined-behaviour sanitizers" bash -c \
  "cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPAGEWREN_GTK=OFF -DPAGEWREN_BUILD_WEB=OFF \
     -DPAGEWREN_SANITIZE=address,undefined >/dev/null && cmake --build build-asan -j $jobs && \
   ctest --test-dir build-asan -L unit --output-on-failure -j $jobs"
stage "thread sanitizer" bash -c \
  "cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEWREN_GTK=OFF -DPAGEWREN_BUILD_WEB=OFF \
     -DPAGEWREN_SANITIZE=thread >/dev/null && cmake --build build-tsan -j $jobs && \
   TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L concurrency --output-on-failure"
if [ -x shell/fuzz/run.sh ]; then
  stage "fuzzers" shell/fuzz/run.sh "${PAGEWREN_FUZZ_SECONDS:-60}"
fi
if [ -x e2e/run.sh ]; then
  stage "end to end" e2e/run.sh
fi

echo
if [ $failed -gt 0 ]; then echo "failed: ${failed_stages[*]}"; fi
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
