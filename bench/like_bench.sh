#!/usr/bin/env bash
# veqpack -L, the modding round trip's rebuild, against cp of the same
# archive: with nothing changed (the rebuild is then the original byte for
# byte) and with one file changed, on the mixed corpus packed with raw
# deflate and stored. The ratios are taken round by round in one hyperfine
# run, since the machine is shared. A markdown report goes to standard
# output and to the results folder.
#
# Settings, all from the environment:
#   UNVEQ_BENCH_SCALE    corpus scale, 1.0 = the full corpus (default 1.0)
#   UNVEQ_BENCH_DIR      scratch folder (default /tmp/unveq-bench)
#   UNVEQ_BENCH_ROUNDS   timing rounds (default 9)
#   UNVEQ_BENCH_BUILD    build folder (default $UNVEQ_BENCH_DIR/build)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scale=${UNVEQ_BENCH_SCALE:-1.0}
bench_dir=${UNVEQ_BENCH_DIR:-/tmp/unveq-bench}
rounds=${UNVEQ_BENCH_ROUNDS:-9}
build_dir=${UNVEQ_BENCH_BUILD:-$bench_dir/build}
corpus_dir="$bench_dir/scale-$scale/corpus"
work="$bench_dir/like-work"
results="$bench_dir/like-results"

if ! command -v hyperfine > /dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
    else
        echo "missing: hyperfine (install it as root)" >&2
        exit 1
    fi
fi

cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build_dir" -j 4 --target veqpack unveq > /dev/null
veqpack="$build_dir/veqpack"
unveq="$build_dir/unveq"
rm -rf "$work" && mkdir -p "$work" "$results"
python3 "$repo/bench/make_corpus.py" --out "$corpus_dir" --scale "$scale" mixed > /dev/null

report="$results/report.md"
{
    echo "# veqpack -L against cp"
    echo
    echo "scale $scale, mixed corpus, $rounds rounds, $(nproc) cores, medians of per-round ratios"
} > "$report"

for method in deflate store; do
    archive="$work/$method.veq"
    tree="$work/$method-tree"
    "$veqpack" -c "$method" "$corpus_dir/mixed" "$archive" > /dev/null
    mkdir "$tree"
    "$unveq" -d "$tree" "$archive" > /dev/null
    # The file the changed run edits: a text file of the median size, put
    # back before every other run so that each starts from the same tree.
    edited=$(find "$tree" -name '*.txt' -printf '%s %p\n' | sort -n |
        awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }')
    cp "$edited" "$work/edited.orig"

    hyperfine --runs "$rounds" --style basic --export-json "$results/$method.json" \
        --prepare "rm -f $work/copy.veq" \
        --prepare "cp $work/edited.orig $edited && rm -f $work/same.veq" \
        --prepare "cp $work/edited.orig $edited && echo '-- modded' >> $edited" \
        -n "cp" "cp $archive $work/copy.veq" \
        -n "veqpack -L, unchanged" "$veqpack -L $archive $tree $work/same.veq" \
        -n "veqpack -L, one changed" "$veqpack -L $archive $tree $work/changed.veq" \
        > "$results/$method.txt"
    cp "$work/edited.orig" "$edited"

    # Unchanged is the original byte for byte; changed unpacks to the tree.
    cmp "$archive" "$work/same.veq"
    echo '-- modded' >> "$edited"
    rm -rf "$work/out" && mkdir "$work/out"
    "$unveq" -d "$work/out" "$work/changed.veq" > /dev/null
    diff -r "$tree" "$work/out"
    cp "$work/edited.orig" "$edited"

    python3 - "$results/$method.json" "$method" "$(stat -c %s "$archive")" >> "$report" <<'PY'
import json, statistics, sys
path, method, size = sys.argv[1:]
runs = {r["command"]: r["times"] for r in json.load(open(path))["results"]}
print(f"\n## {method} archive, {int(size) / 1e6:.0f} MB\n")
print("| command | median s | ratio to cp (median of rounds) |")
print("|---|---|---|")
for name, times in runs.items():
    ratios = [t / c for t, c in zip(times, runs["cp"])]
    ratio = "" if name == "cp" else f"{statistics.median(ratios):.2f}x"
    print(f"| {name} | {statistics.median(times):.3f} | {ratio} |")
PY
done
cat "$report"
