#!/usr/bin/env bash
# Starts one compile or link (the command after it) once the machine has the
# memory for it. A build takes one job per core, and its heaviest units need
# about a gigabyte each, so a build beside another one (or beside tests) would
# otherwise run the machine out of memory. Waiting per job follows what the
# machine has now, where a job count chosen at the start cannot.
#
# VELMORA_JOB_MB sets what one job is taken to need (default 1200).
set -u
meminfo() { awk -v key="$1:" '$1 == key {print $2}' /proc/meminfo 2>/dev/null; }
total=$(meminfo MemTotal)
dir=${TMPDIR:-/tmp}
if [ -z "$total" ] || [ ! -d "$dir" ] || [ ! -w "$dir" ]; then exec "$@"; fi
need=$((${VELMORA_JOB_MB:-1200} * 1024))
# A small machine waits for a quarter of its memory, never for more than it has.
[ $((total / 4)) -lt "$need" ] && need=$((total / 4))

# One job starts at a time, so two that wait see each other's share.
exec 9>>"${dir}/velmora-build-gate-$(id -u).lock" || exec "$@"
flock 9
waited=0
avail=$(meminfo MemAvailable)
while [ "${avail:-0}" -lt "$need" ] && [ "$waited" -lt 3000 ]; do
  sleep 0.2
  waited=$((waited + 1))
  avail=$(meminfo MemAvailable)
done
# Where memory is short, the next job waits until this one has taken its
# share: a compiler reaches its size within a few seconds.
if [ "${avail:-0}" -lt $((need * 4)) ]; then
  sleep 3 </dev/null >/dev/null 2>&1 &
fi
exec 9>&-
exec "$@"
