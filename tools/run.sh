#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh build-essential cmake ninja-build freeglut3-dev libglu1-mesa-dev

cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLANK_BUILD_TESTS=OFF -DPLANK_BUILD_BENCH=OFF
cmake --build build/app -j "$(nproc)"
if [ ! -x build/app/app/furniture_designer ]; then
  echo "The interactive application is not built yet; only the libraries were built."
  exit 0
fi
exec build/app/app/furniture_designer "$@"
