#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it in the folder where the build writes the
# files it opens (the banner and the shipped designs).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build-essential cmake ninja-build freeglut3-dev libglu1-mesa-dev

cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLANK_BUILD_TESTS=OFF -DPLANK_BUILD_BENCH=OFF
cmake --build build/app -j "$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display to open the windows on; on a machine without one, run: xvfb-run -a tools/run.sh" >&2
  exit 1
fi
cd build/app/app
exec ./furniture_designer "$@"
