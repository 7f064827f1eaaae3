#!/bin/sh
# Wall time of the firmware test suites (ctest label "firmware") with fast-forward of waiting
# loops off and on, run back to back: scripts/time-firmware-suite.sh BUILD_DIR JOBS
set -eu
build=${1:-build}
jobs=${2:-2}

run() {
    start=$(date +%s.%N)
    ctest --test-dir "$build" -L firmware -j "$jobs" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

off=$(S3CEV40_FAST_FORWARD=off run)
on=$(run)
echo "firmware test suites, wall seconds with $jobs jobs: fast-forward off $off, on $on"
