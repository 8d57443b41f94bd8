#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests; then runs the
# Qt-free layers again under AddressSanitizer and UBSan, and the threaded
# player and queues under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc)
# The suites of the parity core, the production tracker's parts, its run
# streams, the backward prefetcher and the engine.
tracking_suites='^(PellmarkParity|小目标Planar|PTS检查器|ROI规划|Recovery检测缓存|动态ROI规划器|坐标桥|帧构建器|插值补帧|自适应采样器|诊断累加器|运行控制器|长时预算|Obligations/ParityProductionConformance|反向预取器|正式跟踪器|视频帧读取器|运行流)'
export QT_QPA_PLATFORM=offscreen
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"

# AddressSanitizer and UndefinedBehaviorSanitizer pass over the Qt-free
# layers that touch raw buffers and untrusted bytes: the native bridge, the
# tracking library, the core mechanisms, the media layer (with the fuzz test
# of its parsers) and the layer check. Any UBSan report fails the run.
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh \
  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
# Above the Qt-free layers, one more ASan/UBSan build with only the tests it
# runs: the tracking core, the production tracker's parts, its run streams, the
# backward prefetcher and the engine (they sit on the model); and the real
# window where views delete widgets from inside their own event handlers
# (removing clips by every road: a card is removed while its context menu,
# trash button or Delete key runs).
cmake -S . -B build-asan-app -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan-app -j "$jobs" \
  --target tracking_parity_tests vlm_tracking_production_tests vlm_tracking_production_run_tests app_window_tests \
  tracking_frames_tests
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp" \
  ctest --test-dir build-asan-app --output-on-failure -j "$jobs" -R "$tracking_suites"
# The working frames: the vector area shrink reads source pixels by table.
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp" \
  ctest --test-dir build-asan-app --output-on-failure -j "$jobs" -R '^(跟踪工作帧Test|面积缩小Test)\.'
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp" \
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build-asan-app --output-on-failure -j "$jobs" -R '^MaterialRemoval\.'

# ThreadSanitizer pass over the code that hands work between threads: the
# player (load, seek and teardown in a tight loop, playback against the audio
# clock), the batch queues' executors (exports on a worker, engine events
# handed to the main thread), the thumbnail cache (two decoding threads,
# cancelled requests) and the tracking event road from engine workers to the
# session. Only these test executables are built.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE_THREAD=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target platform_player_tests pipeline_batch_tests tracking_tests tracking_session_tests \
  ui_thumbnails_tests tracking_parity_tests vlm_tracking_production_tests vlm_tracking_production_run_tests \
  tracking_highprecision_engine_tests experiments_tests platform_media_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(MediaPlayer|MediaPlayerTeardown|RealExportQueue|EngineTracking|ThumbnailCache)\.'
# The reader's colour conversion in bands on the worker pool, then the
# converter freed on another thread; only FFmpeg is left out, so a band
# handed to a pool the sanitizer cannot see is reported.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan-media.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^BgraConverter\.'
# The tracking suites; the whole-clip record run and the 720p run of a small
# target that grows are left to the ASan pass: under ThreadSanitizer they take
# minutes and add no hand-over the shorter runs lack.
# The developer benches' tests share the suites' name prefix; they run below,
# with the suppressions their Qt views need.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$tracking_suites" \
  -E 'TracksTheBoxBothWaysAndKeepsItsRecord|ASmallTargetThatGrows|实验'
# The high-precision engine: its worker, the chunk prefetcher's queue and the
# handover to the basic engine's worker, steered from the calling thread.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(Obligations/高精度跟踪器(转交后)?一致性\.|高精度跟踪器Test\.(AFlatBox|ALostTarget|EventOrder))'
# The tracking road reaches the main thread only through runOnMainThread,
# which shows ThreadSanitizer the order Qt's event queue keeps, so these run
# without the race suppressions above (Qt's frames sit on every main-thread
# stack and would hide the session's races); only the memory Qt allocates for
# its queued calls is left out of the check.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan-qt.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(跟踪实时事件合并器|跟踪预览会话通道|跟踪预览链路诊断|跟踪实际用时|跟踪启动诊断日志|会话夹具|跟踪会话压力)\.'
# The developer bench runs: a reader thread decoding and tracking, its events
# handed to the main thread through a bounded queue and runOnMainThread, stop
# and restart while a run is going. FFmpeg and OpenCV are left out as above and
# Qt only for its queued calls' memory.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan-benches.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(平面实验状态Test|R3Planar长时实验状态Test|PellmarkParity实验状态Test)\.|^R31小目标Test\.State'
