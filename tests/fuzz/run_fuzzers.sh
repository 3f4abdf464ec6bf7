#!/usr/bin/env bash
# Runs every libFuzzer target of a UNVEQ_FUZZ build for a fixed time:
#   run_fuzzers.sh BUILD_DIR SECONDS [AT_ONCE]
# Targets run AT_ONCE at a time (default: all), each from the generated seeds
# plus the corpus that earlier runs left in BUILD_DIR/fuzz-corpus/<target>.
# Prints each target's executions and coverage, and fails when any target
# reports a finding; the input that caused it is kept in
# BUILD_DIR/fuzz-findings/<target>/ and its log in BUILD_DIR/fuzz-logs/.
set -uo pipefail

build=${1:?usage: run_fuzzers.sh BUILD_DIR SECONDS [AT_ONCE]}
seconds=${2:?usage: run_fuzzers.sh BUILD_DIR SECONDS [AT_ONCE]}
targets=(lzw_decode inflate wildcard_match output_path whole_tool)
at_once=${3:-${#targets[@]}}

build=$(cd "$build" && pwd)
seeds=$build/tests/fuzz/seeds
logs=$build/fuzz-logs
mkdir -p "$logs"

run_target() {
    local target=$1
    local corpus=$build/fuzz-corpus/$target findings=$build/fuzz-findings/$target
    mkdir -p "$corpus" "$findings"
    # -timeout: one input of the whole-tool target is two runs of the tool.
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$seeds/$target" >"$logs/$target.log" 2>&1
    echo $? >"$logs/$target.status"
}

running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$at_once" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

failed=0
passed=0
for target in "${targets[@]}"; do
    status=$(cat "$logs/$target.status")
    executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$target.log" |
        grep -o '[0-9]*$' || echo '?')
    coverage=$(grep -o 'cov: [0-9]*' "$logs/$target.log" | tail -1 | grep -o '[0-9]*$' ||
        echo '?')
    if [ "$status" -eq 0 ]; then
        result=clean
        passed=$((passed + 1))
    else
        result="FINDING (status $status, see $logs/$target.log)"
        failed=$((failed + 1))
    fi
    printf 'fuzz %-15s %10s executions, coverage %5s: %s\n' "$target" "$executions" \
        "$coverage" "$result"
    # CI shows only what is printed: the finding and its reproducer's name.
    [ "$status" -eq 0 ] || tail -n 60 "$logs/$target.log" | sed "s/^/  $target: /"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
