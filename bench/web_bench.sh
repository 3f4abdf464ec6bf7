#!/usr/bin/env bash
# The web edition's benchmark (bench/README.md, "The web edition"): the page
# extracting the mixed corpus into the origin-private file system and into a
# zip, against `unveq -j 1` on the same archives, in one run.
#
# Uses the corpora and archives of run_bench.sh (the same folder and scale,
# made here when missing) and the settings UNVEQ_BENCH_SCALE, UNVEQ_BENCH_DIR
# and UNVEQ_BENCH_ROUNDS; UNVEQ_WEB_BENCH_PACKINGS picks the archives
# (default "stored raw lzw"). Also 10,000 small files (the small corpus at
# scale 0.1, raw deflate), and the listing of an archive of 100,000 entries
# (the browser tests' many.veq): how soon it is interactive, and the longest
# task of the page's thread while opening, searching, sorting and
# scrolling it. Builds unveq and veq_pack (Release) in
# $UNVEQ_BENCH_DIR/build and the web edition in $UNVEQ_BENCH_DIR/build-web.
# Needs what tests/run_all.sh installs for the browser tests.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scale=${UNVEQ_BENCH_SCALE:-1.0}
bench_dir=${UNVEQ_BENCH_DIR:-/tmp/unveq-bench}
rounds=${UNVEQ_BENCH_ROUNDS:-5}
packings=${UNVEQ_WEB_BENCH_PACKINGS:-"stored raw lzw"}
build_dir=$bench_dir/build
web_build_dir=$bench_dir/build-web
data_dir=$bench_dir/scale-$scale
corpus_dir=$data_dir/corpus
archive_dir=$data_dir/archives
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4

mkdir -p "$corpus_dir" "$archive_dir"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DUNVEQ_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target unveq veq_pack web_test_archives >/dev/null
cmake -S "$repo" -B "$web_build_dir" --toolchain "$repo/cmake/emscripten.cmake" >/dev/null
cmake --build "$web_build_dir" -j "$jobs" >/dev/null
veq_pack=$(find "$build_dir/tests" -name veq_pack -type f -perm -u+x | head -n 1)
test_archives=$(find "$build_dir/tests" -name web_test_archives -type f -perm -u+x | head -n 1)

python3 "$repo/bench/make_corpus.py" --out "$corpus_dir" --scale "$scale" mixed >&2
archives=()
for packing in $packings; do
    archive=$archive_dir/mixed-$packing.veq
    if [ ! -e "$archive" ] || [ "$corpus_dir/mixed.manifest" -nt "$archive" ]; then
        echo "packing mixed as VEQ ($packing)" >&2
        "$veq_pack" --new --packing "$packing" "$archive.partial" "$corpus_dir/mixed" >/dev/null
        mv "$archive.partial" "$archive"
    fi
    archives+=("$archive")
done

small_dir=$bench_dir/scale-0.1
mkdir -p "$small_dir/corpus" "$small_dir/archives"
python3 "$repo/bench/make_corpus.py" --out "$small_dir/corpus" --scale 0.1 small >&2
small_archive=$small_dir/archives/small-raw.veq
if [ ! -e "$small_archive" ] || [ "$small_dir/corpus/small.manifest" -nt "$small_archive" ]; then
    echo "packing small (scale 0.1) as VEQ (raw)" >&2
    "$veq_pack" --new --packing raw "$small_archive.partial" "$small_dir/corpus/small" >/dev/null
    mv "$small_archive.partial" "$small_archive"
fi
archives+=("$small_archive")
listing_dir=$bench_dir/listing
[ -e "$listing_dir/many.veq" ] || "$test_archives" "$listing_dir"

echo "## The web edition against unveq -j 1 (mixed corpus, scale $scale; 10,000 small files)"
echo
node "$repo/bench/web_bench.js" --unveq "$build_dir/unveq" --page "$web_build_dir/web" \
    --rounds "$rounds" --scratch "$bench_dir" --listing "$listing_dir/many.veq" "${archives[@]}"
