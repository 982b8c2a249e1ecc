#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# an optimised build and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build-essential cmake ninja-build googletest libgtest-dev libgmock-dev \
  libbenchmark-dev libeigen3-dev clang libclang-rt-14-dev

# At most 8 jobs: the build machine is shared.
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DPLANK_WERROR=ON -DPLANK_BUILD_APP=OFF "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== optimised build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build =="
run_suite build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANK_SANITIZE=ON -DPLANK_BUILD_BENCH=OFF
