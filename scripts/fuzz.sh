#!/bin/bash
# Runs every fuzz target built in FUZZ_DIR for SECONDS each, at most JOBS at once, each from a
# working corpus (seeded from fuzz/corpus/TARGET, kept between runs in FUZZ_DIR/corpus) with
# its dictionary. A crash, hang, leak, memory blow-up or sanitizer report ends the target; its
# reproducer is written to fuzz/reproducers/TARGET/, where the ordinary test suite replays it
# once it is committed. Prints executions and coverage per target; exits 1 if any failed.
#   scripts/fuzz.sh FUZZ_DIR SECONDS JOBS [TARGET...]
set -u
fuzz_dir=$1
seconds=$2
jobs=$3
shift 3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(elf_loader album photo gdb_session runner_options cpu_image)
fi
mkdir -p "$fuzz_dir/logs"

run_target() {
    local target=$1
    local corpus=$fuzz_dir/corpus/$target
    local reproducers=$source_dir/fuzz/reproducers/$target
    mkdir -p "$corpus" "$reproducers"
    local dict=()
    [ -f "$source_dir/fuzz/dict/$target.dict" ] && dict=(-dict="$source_dir/fuzz/dict/$target.dict")
    "$fuzz_dir/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$reproducers/" "${dict[@]}" \
        "$corpus" "$source_dir/fuzz/corpus/$target" >"$fuzz_dir/logs/$target.log" 2>&1
    echo $? >"$fuzz_dir/logs/$target.status"
}

running=0
for target in "${targets[@]}"; do
    if [ ! -x "$fuzz_dir/fuzz_$target" ]; then
        echo "fuzz: no target $fuzz_dir/fuzz_$target" >&2
        exit 2
    fi
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    echo "fuzz: $target for $seconds s (log: $fuzz_dir/logs/$target.log)"
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
    log=$fuzz_dir/logs/$target.log
    status=$(cat "$fuzz_dir/logs/$target.status" 2>/dev/null || echo 1)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    corpus=$(find "$fuzz_dir/corpus/$target" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        echo "fuzz: $target: ok, ${executions:-?} executions, ${coverage:-cov: ?}, $corpus inputs in its corpus"
    else
        failed=1
        reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
        reason=$(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|ALARM|out-of-memory|deadly signal|runtime error' "$log")
        echo "fuzz: $target: FAILED (${reason:-exit status $status}) after ${executions:-?} executions"
        echo "fuzz: $target: reproducer: ${reproducer:-none written}; log: $log"
    fi
done
exit $failed
