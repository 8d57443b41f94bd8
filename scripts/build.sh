#!/usr/bin/env bash
# Configures and builds Velmora into build/ (Ninja, on all cores the free memory allows).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" -j "$(bash scripts/build_jobs.sh)"
