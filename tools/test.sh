#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# an optimised build and an AddressSanitizer + UndefinedBehaviorSanitizer build; then the
# suggestion-search tests, whose line search runs on worker threads, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build-essential cmake ninja-build googletest libgtest-dev libgmock-dev \
  libbenchmark-dev libeigen3-dev clang libclang-rt-14-dev
# The GUI tests open the tool's windows on a virtual X server, drawn by Mesa's software renderer.
tools/deps.sh freeglut3-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri xvfb xauth
# The end-to-end test moves and clicks the pointer on that server.
tools/deps.sh xdotool

# At most 8 jobs: the build machine is shared.
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DPLANK_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # One virtual X server for the whole run; the GUI tests (label gui) draw on it. It must not reset
  # when its last client leaves: a test starting then would lose its connection.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== optimised build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build =="
run_suite build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANK_SANITIZE=ON -DPLANK_BUILD_BENCH=OFF

# Only the design-guidance test program is built, and only the search tests run: they are the
# ones that start threads. Any data race reported fails the run.
echo "== thread sanitizer build of the suggestion searches =="
cmake -S . -B build/tsan -G Ninja -DPLANK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANK_SANITIZE_THREAD=ON \
  -DPLANK_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target guidance_tests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" \
  -R '^(LineSearchSuggestions|GetSuggestionModes_TopplingStable|GetSuggestionModes_JointDurable)\.'

# Fuzzing the design-file reader: a clang build with libFuzzer, AddressSanitizer and UBSan, run for
# about a minute. Every accepted file is also solved (a bounded static solve and one time step).
# Any crash or abort, sanitizer report, broken load contract or non-finite solved state fails the
# run; the input is kept in build/fuzz/findings/ and belongs in tests/furniture/fuzz/regressions/
# once fixed.
echo "== fuzzing the design-file reader =="
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLANK_SANITIZE=ON -DPLANK_BUILD_FUZZ=ON -DPLANK_WERROR=ON -DPLANK_BUILD_TESTS=OFF \
  -DPLANK_BUILD_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target load_file_fuzzer
mkdir -p build/fuzz/corpus build/fuzz/findings
if ! build/fuzz/tests/furniture/fuzz/load_file_fuzzer -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
    -dict=tests/furniture/fuzz/design.dict -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    build/fuzz/corpus tests/furniture/fuzz/corpus; then
  echo "the design-file fuzzer found a failing input: see build/fuzz/findings/"
  exit 1
fi
