#!/usr/bin/env bash
# Configures and builds Velmora into build/ (Ninja, one job per core, as many
# at once as the build's memory takes: cmake/VelmoraJobPools.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
