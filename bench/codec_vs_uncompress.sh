#!/usr/bin/env bash
# Compares the codec benchmark's output rates with ncompress's `uncompress`
# on the same 64 MiB of content, and prints both in one table.
#
# usage: bench/codec_vs_uncompress.sh [path/to/codec_bench] [runs]
#
# The content comes from `codec_bench --write-content`, so both sides read
# identical bytes. `compress` packs it twice: with its default 16-bit codes
# and with 12-bit codes, the width limit of the tool's own LZW format.
# `uncompress -c FILE.Z > /dev/null` is timed over several runs (hyperfine
# when installed, otherwise a plain loop) and the median taken; the codec
# benchmark reports the median of as many repetitions. Rates are unpacked
# bytes per second in MB/s (10^6 bytes), for uncompress including process
# start and reading the file from the page cache.
set -euo pipefail

bench=${1:-build-codec-bench/bench/codec_bench}
runs=${2:-7}

if [ ! -x "$bench" ]; then
    echo "no codec_bench at $bench (configure with -DUNVEQ_BUILD_TESTS=ON -DUNVEQ_BUILD_BENCH=ON)" >&2
    exit 1
fi
if ! command -v compress >/dev/null || ! command -v uncompress >/dev/null; then
    echo "compress/uncompress missing (Debian: apt-get install ncompress)" >&2
    exit 1
fi

# ncompress's uncompress: Debian installs it as uncompress.real, since gzip's
# /usr/bin/uncompress (a script running gzip -d) takes the plain name.
uncompress=uncompress
command -v uncompress.real >/dev/null && uncompress=uncompress.real

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-content "$work/content.bin"
content_bytes=$(stat -c %s "$work/content.bin")
compress -c "$work/content.bin" >"$work/content16.Z"
compress -b 12 -c "$work/content.bin" >"$work/content12.Z"

# Median wall time in seconds of `uncompress -c FILE > /dev/null`.
median_uncompress_seconds() {
    local file=$1
    if command -v hyperfine >/dev/null; then
        hyperfine --style none --warmup 1 --runs "$runs" \
            --export-json "$work/hyperfine.json" "$uncompress -c $file > /dev/null" >/dev/null
        sed -nE 's/^ *"median": *([0-9.eE+-]+).*/\1/p' "$work/hyperfine.json" | head -n 1
    else
        local i start end
        for ((i = 0; i < runs; i++)); do
            start=$(date +%s%N)
            "$uncompress" -c "$file" >/dev/null
            end=$(date +%s%N)
            echo "$(((end - start)))"
        done | sort -n | awk '{ t[NR] = $1 } END { printf "%.6f", t[int((NR + 1) / 2)] / 1e9 }'
    fi
}

rate_mb() {
    awk -v bytes="$content_bytes" -v seconds="$1" 'BEGIN { printf "%.1f", bytes / seconds / 1e6 }'
}
packed_ratio() {
    awk -v packed="$(stat -c %s "$1")" -v bytes="$content_bytes" \
        'BEGIN { printf "%.3f", packed / bytes }'
}

uncompress16=$(rate_mb "$(median_uncompress_seconds "$work/content16.Z")")
uncompress12=$(rate_mb "$(median_uncompress_seconds "$work/content12.Z")")

# name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...,packed_ratio
"$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$work/bench.csv"

printf '%-34s %10s %8s %14s\n' "decoder (64 MiB mixed content)" "MB/s" "packed" "x uncompress"
row() { # name rate ratio
    printf '%-34s %10s %8s %14s\n' "$1" "$2" "$3" \
        "$(awk -v r="$2" -v u="$uncompress16" 'BEGIN { printf "%.2f", r / u }')"
}
row "uncompress (compress default -b16)" "$uncompress16" "$(packed_ratio "$work/content16.Z")"
row "uncompress (compress -b12)" "$uncompress12" "$(packed_ratio "$work/content12.Z")"
awk -F, 'NR > 1 && $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/^BM_/, "", name); sub(/_median$/, "", name)
        printf "%s %.1f %.3f\n", name, $6 / 1e6, $NF
    }' "$work/bench.csv" |
    while read -r name rate ratio; do
        row "$name" "$rate" "$ratio"
    done
