#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests; then runs the
# native and tracking-library tests again under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"

# Sanitizer pass over the layers that touch raw buffers.
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh \
  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs"
