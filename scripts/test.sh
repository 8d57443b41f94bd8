#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests; then runs the
# Qt-free layers and the tracking and window suites again under AddressSanitizer
# and UBSan, and the threaded player, queues and tracking roads under
# ThreadSanitizer.
#
# Every pass runs even when one before it failed, so one failure never hides
# another; the run ends with each pass's time and outcome and the names of the
# failed tests and of those that skipped themselves, and fails if any pass
# failed. A test that crashes prints its
# name and stack (the sanitizers' report in their builds).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

summary=()
failures=0
# pass NAME COMMAND...: runs one pass, records its time and outcome.
pass() {
  local name=$1
  shift
  local start=$SECONDS rc=0
  echo "=== ${name}"
  "$@" || rc=$?
  local outcome=ok
  if [ "$rc" -ne 0 ]; then
    outcome="FAILED (exit ${rc})"
    failures=$((failures + 1))
  fi
  summary+=("$(printf '%-34s %6ds  %s' "$name" $((SECONDS - start)) "$outcome")")
  return 0
}
# configure DIR CMAKE-ARGS...: configures a build of its own in DIR.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
# logged LOG COMMAND...: runs the command with its output shown and kept in
# LOG; its status is the command's.
logged() {
  local log=$1
  shift
  "$@" 2>&1 | tee "$log"
}
# tests NAME DIR CTEST-ARGS...: one ctest pass over DIR, run under the
# command in `wrap` (an environment, a display); on failure the failed
# tests' names join the summary, and so do the names of the tests that
# skipped themselves (ctest counts them apart from the passed ones, and
# lists them as "(Skipped)" among the tests that did not run).
wrap=()
skips=0
tests() {
  local name=$1 dir=$2
  shift 2
  local before=$failures
  local log="$dir/Testing/Temporary/LastPassOutput.log"
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  mkdir -p "$dir/Testing/Temporary"
  pass "$name" logged "$log" "${wrap[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
  local skipped=()
  if [ -f "$log" ]; then
    while IFS= read -r line; do skipped+=("$line"); done < <(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  fi
  if [ "${#skipped[@]}" -gt 0 ]; then
    summary[-1]+=", ${#skipped[@]} skipped"
    skips=$((skips + ${#skipped[@]}))
    for test in "${skipped[@]}"; do summary+=("    skipped: ${test}"); done
  fi
  if [ "$failures" -ne "$before" ] && [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
    while IFS= read -r line; do summary+=("    failed: ${line#*:}"); done <"$dir/Testing/Temporary/LastTestsFailed.log"
  fi
}

# The suites of the parity core, the production tracker's parts, its run
# streams, the backward prefetcher and the engine.
tracking_suites='^(PellmarkParity|小目标Planar|PTS检查器|ROI规划|Recovery检测缓存|动态ROI规划器|坐标桥|帧构建器|插值补帧|自适应采样器|诊断累加器|运行控制器|长时预算|Obligations/ParityProductionConformance|反向预取器|正式跟踪器|视频帧读取器|运行流)'
# The high-precision engine's runs that hand frames between its worker, the
# chunk prefetcher and the caller: a flat box, a lost target, the event order,
# a target leaving the picture in part, turning, hidden, fast and blurred,
# frames the reader skips, and a jump in the frame times.
hp_engine_runs='AFlatBox|ALostTarget|EventOrder|ATargetLeavingThePicture|ATargetTurningThirty|AHiddenTarget|AFastBlurredTarget|FramesTheReaderSkipped|AJumpInTheFrameTimes'
display=(xvfb-run -a -s "-screen 0 1920x1080x24")
asan=(env ASAN_OPTIONS=detect_leaks=0
  "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp")
tsan() { tsan_env=(env "TSAN_OPTIONS=halt_on_error=1 suppressions=$PWD/scripts/$1"); }

export QT_QPA_PLATFORM=offscreen
pass "build" bash scripts/build.sh
wrap=("${display[@]}")
tests "tests" build

# AddressSanitizer and UndefinedBehaviorSanitizer, one build with only the
# tests it runs. The Qt-free layers that touch raw buffers and untrusted
# bytes: the native bridge, the tracking library, the core mechanisms, the
# media layer (with the fuzz test of its parsers) and the layer check (which
# also holds these layers to no Qt header). Above them: the tracking core, the
# production tracker's parts, its run streams, the backward prefetcher and the
# engine (they sit on the model); the working frames, whose vector area
# shrink reads source pixels by table; and the real window where views delete
# widgets from inside their own event handlers (removing clips by every road:
# a card is removed while its context menu, trash button or Delete key runs;
# the cards' lines move between rows as a batch runs and clips go).
# Any UBSan report fails the run.
qt_free_tests='core_tests|layer_tests|native_tests|platform_media_tests|trackcore_tests'
pass "build: address sanitizer" configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_APP=ON -DVELMORA_BUILD_BENCH=OFF
pass "build: address sanitizer" cmake --build build-asan -j "$jobs" --target ${qt_free_tests//|/ } \
  tracking_parity_tests vlm_tracking_production_tests vlm_tracking_production_run_tests tracking_frames_tests \
  tracking_highprecision_tests tracking_highprecision_engine_tests app_window_tests
wrap=("${asan[@]}")
tests "asan: Qt-free layers" build-asan -L "^(${qt_free_tests})\$"
# The fast blurred target's 720p run (half a minute without a sanitizer)
# holds no memory path the pan run beside it does not.
tests "asan: tracking suites" build-asan -R "$tracking_suites" -E 'AFastTargetIsLookedForWhereItsOwnMotionTookIt'
tests "asan: working frames" build-asan -R '^(跟踪工作帧Test|面积缩小Test)\.'
# The high-precision tools sample the picture at and past its edge; the
# engine's runs of a target leaving the picture and coming back.
tests "asan: high-precision tools" build-asan -L '^tracking_highprecision_tests$'
tests "asan: high-precision engine runs" build-asan -R "^高精度跟踪器Test\\.(${hp_engine_runs})"
wrap=("${asan[@]}" "${display[@]}")
tests "asan: clip removal in the window" build-asan -R '^(MaterialRemoval|BatchCardWindow)\.'

# ThreadSanitizer pass over the code that hands work between threads: the
# player (load, seek and teardown in a tight loop, playback against the audio
# clock), the batch queues' executors (exports on a worker, engine events
# handed to the main thread), the thumbnail cache (two decoding threads,
# cancelled requests) and the tracking event road from engine workers to the
# session. Only these test executables are built.
pass "build: thread sanitizer" configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE_THREAD=ON -DVELMORA_BUILD_BENCH=OFF
pass "build: thread sanitizer" cmake --build build-tsan -j "$jobs" --target platform_player_tests pipeline_batch_tests \
  tracking_tests tracking_session_tests ui_thumbnails_tests tracking_parity_tests vlm_tracking_production_tests \
  vlm_tracking_production_run_tests tracking_highprecision_engine_tests experiments_tests platform_media_tests
tsan tsan.supp; wrap=("${tsan_env[@]}")
tests "tsan: player, queues, thumbnails" build-tsan -R '^(MediaPlayer|MediaPlayerTeardown|RealExportQueue|EngineTracking|ThumbnailCache)\.'
# The reader's colour conversion in bands on the worker pool, then the
# converter freed on another thread; only FFmpeg is left out, so a band
# handed to a pool the sanitizer cannot see is reported.
tsan tsan-media.supp; wrap=("${tsan_env[@]}")
tests "tsan: colour conversion" build-tsan -R '^BgraConverter\.'
# The key frames one read of a clip learns, kept per file for the reads of it
# on other threads.
tests "tsan: key-frame index" build-tsan -R '^KeyFrameIndexThreads\.'
# The tracking suites; the whole-clip record run, the 720p run of a small
# target that grows, the 1440x1080 run into frames denser than the stream's
# rate and the accuracy runs on generated and real clips (正式跟踪器目标) are
# left to the ASan pass: under ThreadSanitizer they take minutes each and add
# no hand-over the shorter runs of the same engine lack.
# The developer benches' tests share the suites' name prefix; they run below,
# with the suppressions their Qt views need.
tsan tsan.supp; wrap=("${tsan_env[@]}")
tests "tsan: tracking suites" build-tsan -R "$tracking_suites" \
  -E 'TracksTheBoxBothWaysAndKeepsItsRecord|ASmallTargetThatGrows|DenserThanTheStreamsRate|^正式跟踪器目标\.|实验'
# The high-precision engine: its worker, the chunk prefetcher's queue and the
# handover to the basic engine's worker, steered from the calling thread.
tests "tsan: high-precision engine" build-tsan \
  -R "^(Obligations/高精度跟踪器(转交后)?一致性\\.|高精度跟踪器Test\\.(${hp_engine_runs}))"
# The tracking road reaches the main thread only through runOnMainThread,
# which shows ThreadSanitizer the order Qt's event queue keeps, so these run
# without the race suppressions above (Qt's frames sit on every main-thread
# stack and would hide the session's races); only the memory Qt allocates for
# its queued calls is left out of the check.
tsan tsan-qt.supp; wrap=("${tsan_env[@]}")
tests "tsan: tracking road to the session" build-tsan \
  -R '^(跟踪实时事件合并器|跟踪预览会话通道|跟踪预览链路诊断|跟踪实际用时|跟踪启动诊断日志|会话夹具|跟踪会话压力)\.'
# The developer bench runs: a reader thread decoding and tracking, its events
# handed to the main thread through a bounded queue and runOnMainThread, stop
# and restart while a run is going. FFmpeg and OpenCV are left out as above and
# Qt only for its queued calls' memory.
tsan tsan-benches.supp; wrap=("${tsan_env[@]}")
tests "tsan: developer benches" build-tsan \
  -R '^(平面实验状态Test|R3Planar长时实验状态Test|PellmarkParity实验状态Test)\.|^R31小目标Test\.State'

echo
echo "=== summary (seconds per pass)"
printf '%s\n' "${summary[@]}"
if [ "$skips" -ne 0 ]; then
  echo "${skips} test(s) skipped themselves: what they check was not checked on this machine"
fi
if [ "$failures" -ne 0 ]; then
  echo "${failures} pass(es) failed"
  exit 1
fi
echo "all passes ok"
