#!/usr/bin/env bash
# Prints how many compile jobs this machine can take now: one per core, but no
# more than the memory free at the start allows. The heaviest units (the
# application state and the window tests) take about 1.3 GB each at -O2 -g and
# more under the sanitizers, so a build beside another one on all cores would
# otherwise run the machine out of memory.
# Usage: build_jobs.sh [MB per job, default 1600]
per_job_mb=${1:-1600}
cores=$(nproc)
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
if [ -z "$avail_kb" ] || [ "$avail_kb" -le 0 ]; then
  echo "$cores"
  exit 0
fi
by_memory=$((avail_kb / 1024 / per_job_mb))
jobs=$((by_memory < cores ? by_memory : cores))
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
