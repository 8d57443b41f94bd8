#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the tests; then runs the
# Qt-free layers and the tracking and window suites again under AddressSanitizer
# and UBSan, and the threaded player, queues and tracking roads under
# ThreadSanitizer.
#
# Every pass runs even when one before it failed, so one failure never hides
# another; the run ends with each pass's time and outcome and the names of the
# failed tests and of those that skipped themselves, and fails if any pass
# failed. A test that crashes prints its name and stack (the sanitizers' report
# in their builds).
#
# The passes overlap where they do not wait on each other: the sanitizer builds
# compile while the tests of the build before them run, and the passes of one
# sanitizer build run side by side. A pass that runs beside others keeps its
# output in build-logs/ and prints it when it ends (all of it when it failed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# The share of the memory (percent) a sanitizer build takes while a pass of
# tests runs beside it.
side_build_share=40
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"

# pass NAME COMMAND...: runs one pass with its output in build-logs/NAME.log,
# shown as it comes when the pass runs alone (`live` set) and when it ends
# otherwise; records its time and outcome for the summary. Passes may run in
# the background, so what the summary needs goes to a file per pass, named
# for the pass's start so the summary keeps the order the passes began in.
live=
pass() {
  local name=$1
  shift
  local file=${name//[^[:alnum:]_-]/_}
  local log="$logs/${file}.log" result
  result="$logs/$(date +%s%N)-${file}.result"
  local start=$SECONDS rc=0
  # Until the pass ends, its line says it did not: a pass killed on the way
  # (a signal, the out-of-memory killer) still fails the run.
  printf '%-34s %6s  %s\n' "$name" - "FAILED (did not finish)" >"$result"
  echo "=== ${name}"
  if [ -n "$live" ]; then
    "$@" 2>&1 | tee "$log" || rc=${PIPESTATUS[0]}
  else
    "$@" >"$log" 2>&1 || rc=$?
  fi
  local outcome=ok
  [ "$rc" -ne 0 ] && outcome="FAILED (exit ${rc})"
  {
    printf '%-34s %6ds  %s' "$name" $((SECONDS - start)) "$outcome"
    extra_summary "$log" "$rc"
  } >"$result"
  if [ -z "$live" ]; then
    (
      flock 9
      echo "=== ${name}: ${outcome}, $((SECONDS - start)) s"
      if [ "$rc" -ne 0 ]; then cat "$log"; else tail -n 3 "$log"; fi
    ) 9>"$logs/.console"
  fi
  return 0
}
# extra_summary LOG RC: what a ctest pass adds to its summary line: how many
# tests skipped themselves (ctest counts them apart from the passed ones and
# lists them as "(Skipped)" among the tests that did not run), and the names
# of those and of the failed ones.
extra_summary() {
  local log=$1 rc=$2
  grep -q 'tests passed\|No tests were found' "$log" 2>/dev/null || { echo; return 0; }
  local skipped=() failed=()
  while IFS= read -r line; do skipped+=("$line"); done < <(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  if [ "$rc" -ne 0 ]; then
    while IFS= read -r line; do failed+=("$line"); done < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \(.*\) ([^)]*)$/\1/p' "$log")
  fi
  [ "${#skipped[@]}" -gt 0 ] && printf ', %d skipped' "${#skipped[@]}"
  echo
  local test
  for test in "${skipped[@]}"; do echo "    skipped: ${test}"; done
  for test in "${failed[@]}"; do echo "    failed: ${test}"; done
}
# configure DIR CMAKE-ARGS...: configures a build of its own in DIR.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
# build DIR CMAKE-ARGS... -- TARGETS...: configures and builds the targets
# beside a running pass of tests: the build takes as many jobs at once as
# fit in the share of the memory the tests leave it (cmake/VelmoraJobPools.cmake).
build() {
  local dir=$1 args=()
  shift
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  configure "$dir" -DVELMORA_BUILD_MEMORY_SHARE="$side_build_share" "${args[@]}" &&
    cmake --build "$dir" -j "$jobs" --target "$@"
}
# tests NAME DIR JOBS WRAP CTEST-ARGS...: one ctest pass over DIR on JOBS
# jobs, run under the command in the array named WRAP (an environment, a
# display).
# lend_costs DIR: gives a build whose tests never ran the plain build's run
# times, so that ctest starts the longest first instead of finding them last.
# It runs once, before the build's passes start side by side: copied by each
# of them at once, the copies raced, and a pass whose copy failed never ran.
lend_costs() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ] && [ -f build/Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p "$1/Testing/Temporary" && cp build/Testing/Temporary/CTestCostData.txt "$costs" || true
  fi
}
tests() {
  local name=$1 dir=$2 n=$3
  local -n with=$4
  shift 4
  pass "$name" "${with[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$n" "$@"
}

# The suites of the parity core, the production tracker's parts, its run
# streams, the backward prefetcher and the engine.
tracking_suites='^(PellmarkParity|小目标Planar|PTS检查器|ROI规划|Recovery检测缓存|动态ROI规划器|坐标桥|帧构建器|插值补帧|自适应采样器|诊断累加器|运行控制器|长时预算|Obligations/ParityProductionConformance|反向预取器|正式跟踪器|视频帧读取器|运行流|可信尺度)'
# The high-precision engine's runs that hand frames between its worker, the
# chunk prefetcher and the caller: a flat box, a lost target, the event order,
# a target leaving the picture in part, turning, hidden, fast and blurred, and
# frames the reader skips. A jump in the frame times is run under
# AddressSanitizer only: it runs the same hand-over four times over.
hp_engine_runs='AFlatBox|ALostTarget|EventOrder|ATargetLeavingThePicture|ATargetTurningThirty|AHiddenTarget|AFastBlurredTarget|FramesTheReaderSkipped'
display=(xvfb-run -a -s "-screen 0 1920x1080x24")
asan=(env ASAN_OPTIONS=detect_leaks=0
  "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1 suppressions=$PWD/scripts/ubsan.supp")
asan_display=("${asan[@]}" "${display[@]}")
# tsan_with SUPPRESSIONS: the environment of a ThreadSanitizer pass.
tsan_with() { echo "TSAN_OPTIONS=halt_on_error=1 suppressions=$PWD/scripts/$1"; }
tsan_plain=(env "$(tsan_with tsan.supp)")
tsan_media=(env "$(tsan_with tsan-media.supp)")
tsan_qt=(env "$(tsan_with tsan-qt.supp)")
tsan_benches=(env "$(tsan_with tsan-benches.supp)")

export QT_QPA_PLATFORM=offscreen
live=1
pass "build" bash scripts/build.sh
live=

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
build_asan() {
  pass "build: address sanitizer" build build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
    -DVELMORA_BUILD_APP=ON -DVELMORA_BUILD_BENCH=OFF -- ${qt_free_tests//|/ } \
    tracking_parity_tests vlm_tracking_production_tests vlm_tracking_production_run_tests tracking_frames_tests \
    tracking_highprecision_tests tracking_highprecision_engine_tests app_window_tests
}
# Side by side, the passes of one build share the cores by how long their
# tests run, about one process per core in all.
asan_tests() {
  lend_costs build-asan
  # The fast blurred target's 720p runs and the copy table's long runs
  # (half a minute or more each without a sanitizer) hold no memory path
  # the shorter runs beside them do not.
  tests "asan: tracking suites" build-asan 10 asan -R "$tracking_suites" \
    -E 'AFastTargetIsLookedForWhereItsOwnMotionTookIt|AFastBlurredTargetsBoxOnHalfOfItOrBesideItIsNotReportedGood|ABoxRidingACopyAwayFromWhereTheTargetWasIsNotReportedGood' &
  tests "asan: Qt-free layers" build-asan 6 asan -L "^(${qt_free_tests})\$" &
  tests "asan: working frames" build-asan 1 asan -R '^(跟踪工作帧Test|面积缩小Test)\.' &
  # The high-precision tools sample the picture at and past its edge; the
  # engine's runs of a target leaving the picture and coming back.
  tests "asan: high-precision tools" build-asan 1 asan -L '^tracking_highprecision_tests$' &
  tests "asan: high-precision engine runs" build-asan 3 asan \
    -R "^高精度跟踪器Test\\.(${hp_engine_runs}|AJumpInTheFrameTimes)" &
  tests "asan: clip removal in the window" build-asan 1 asan_display -R '^(MaterialRemoval|BatchCardWindow)\.' &
  wait
}

# ThreadSanitizer pass over the code that hands work between threads: the
# player (load, seek and teardown in a tight loop, playback against the audio
# clock), the batch queues' executors (exports on a worker, engine events
# handed to the main thread), the thumbnail cache (two decoding threads,
# cancelled requests) and the tracking event road from engine workers to the
# session. Only these test executables are built.
build_tsan() {
  pass "build: thread sanitizer" build build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE_THREAD=ON \
    -DVELMORA_BUILD_BENCH=OFF -- platform_player_tests pipeline_batch_tests \
    tracking_tests tracking_session_tests ui_thumbnails_tests tracking_parity_tests vlm_tracking_production_tests \
    vlm_tracking_production_run_tests tracking_highprecision_engine_tests experiments_tests platform_media_tests
}
tsan_tests() {
  lend_costs build-tsan
  tests "tsan: player, queues, thumbnails" build-tsan 3 tsan_plain \
    -R '^(MediaPlayer|MediaPlayerTeardown|RealExportQueue|EngineTracking|ThumbnailCache)\.' &
  # The reader's colour conversion in bands on the worker pool, then the
  # converter freed on another thread; only FFmpeg is left out, so a band
  # handed to a pool the sanitizer cannot see is reported.
  tests "tsan: colour conversion" build-tsan 1 tsan_media -R '^BgraConverter\.' &
  # The key frames one read of a clip learns, kept per file for the reads of
  # it on other threads.
  tests "tsan: key-frame index" build-tsan 1 tsan_plain -R '^KeyFrameIndexThreads\.' &
  # The tracking suites; the whole-clip record run, the 720p run of a small
  # target that grows, the 1440x1080 run into frames denser than the stream's
  # rate and the accuracy runs on generated and real clips (正式跟踪器目标) are
  # left to the ASan pass: under ThreadSanitizer they take minutes each and
  # add no hand-over the shorter runs of the same engine lack.
  # The developer benches' tests share the suites' name prefix; they run
  # below, with the suppressions their Qt views need.
  tests "tsan: tracking suites" build-tsan 6 tsan_plain -R "$tracking_suites" \
    -E 'TracksTheBoxBothWaysAndKeepsItsRecord|ASmallTargetThatGrows|DenserThanTheStreamsRate|^正式跟踪器目标\.|实验' &
  # The high-precision engine: its worker, the chunk prefetcher's queue and
  # the handover to the basic engine's worker, steered from the calling
  # thread.
  tests "tsan: high-precision engine" build-tsan 4 tsan_plain \
    -R "^(Obligations/高精度跟踪器(转交后)?一致性\\.|高精度跟踪器Test\\.(${hp_engine_runs}))" &
  # The tracking road reaches the main thread only through runOnMainThread,
  # which shows ThreadSanitizer the order Qt's event queue keeps, so these run
  # without the race suppressions above (Qt's frames sit on every main-thread
  # stack and would hide the session's races); only the memory Qt allocates
  # for its queued calls is left out of the check.
  tests "tsan: tracking road to the session" build-tsan 1 tsan_qt \
    -R '^(跟踪实时事件合并器|跟踪预览会话通道|跟踪预览链路诊断|跟踪实际用时|跟踪启动诊断日志|会话夹具|跟踪会话压力)\.' &
  # The developer bench runs: a reader thread decoding and tracking, its
  # events handed to the main thread through a bounded queue and
  # runOnMainThread, stop and restart while a run is going. FFmpeg and OpenCV
  # are left out as above and Qt only for its queued calls' memory.
  tests "tsan: developer benches" build-tsan 4 tsan_benches \
    -R '^(平面实验状态Test|R3Planar长时实验状态Test|PellmarkParity实验状态Test)\.|^R31小目标Test\.State' &
  wait
}

# The tests run while the AddressSanitizer build compiles, its tests while the
# ThreadSanitizer build compiles, and the ThreadSanitizer passes last.
tests "tests" build "$jobs" display &
build_asan &
wait
asan_tests &
build_tsan &
wait
tsan_tests

echo
echo "=== summary (seconds per pass; passes side by side share the machine)"
cat "$logs"/*.result
skips=$(cat "$logs"/*.result | grep -c '^    skipped: ' || true)
failures=$(cat "$logs"/*.result | grep -c 'FAILED (' || true)
if [ "$skips" -ne 0 ]; then
  echo "${skips} test(s) skipped themselves: what they check was not checked on this machine"
fi
if [ "$failures" -ne 0 ]; then
  echo "${failures} pass(es) failed"
  exit 1
fi
echo "all passes ok"
