#!/bin/sh
# Wall time of the firmware test suites (ctest label "firmware") with fast-forward of waiting
# loops and the translator of hot code each off and on, run back to back:
# scripts/time-firmware-suite.sh BUILD_DIR JOBS
set -eu
build=${1:-build}
jobs=${2:-2}

run() {
    start=$(date +%s.%N)
    ctest --test-dir "$build" -L firmware -j "$jobs" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

neither=$(S3CEV40_FAST_FORWARD=off S3CEV40_JIT=off run)
jit=$(S3CEV40_FAST_FORWARD=off run)
fast=$(S3CEV40_JIT=off run)
both=$(run)
echo "firmware test suites, wall seconds with $jobs jobs:" \
    "fast-forward off and translator off $neither, translator on $jit;" \
    "fast-forward on and translator off $fast, translator on $both"
