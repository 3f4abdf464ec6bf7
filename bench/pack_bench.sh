#!/usr/bin/env bash
# veqpack against its peers on the same files: raw deflate against
# `zip -r -q` at the same level, LZW against `compress` (ncompress, 16-bit
# codes, its default, and 12-bit codes, the width the VEQ format has). Times
# with the default workers, with -j 1 and pinned to UNVEQ_BENCH_PACK_CORES
# cores, a stored pack against the deflated one, and sizes; and how often the
# decoder trial stored an entry that another decoder would have taken for its
# own. A markdown report goes to standard output and to the results folder.
#
# Settings, all from the environment:
#   UNVEQ_BENCH_SCALE    corpus scale, 1.0 = the full corpora (default 1.0)
#   UNVEQ_BENCH_DIR      scratch folder (default /tmp/unveq-bench)
#   UNVEQ_BENCH_ROUNDS   timing rounds (default 5)
#   UNVEQ_BENCH_CORPORA  corpora to pack (default "mixed"; "small" and
#                        "large" are the other two of make_corpus.py)
#   UNVEQ_BENCH_LEVEL    the deflate level of both (default 6)
#   UNVEQ_BENCH_BUILD    build folder (default $UNVEQ_BENCH_DIR/build)
#   UNVEQ_BENCH_PACK_CORES  cores the pinned deflate pack runs on (default 4;
#                        its default workers then follow the cores)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scale=${UNVEQ_BENCH_SCALE:-1.0}
bench_dir=${UNVEQ_BENCH_DIR:-/tmp/unveq-bench}
rounds=${UNVEQ_BENCH_ROUNDS:-5}
corpora=${UNVEQ_BENCH_CORPORA:-mixed}
level=${UNVEQ_BENCH_LEVEL:-6}
build_dir=${UNVEQ_BENCH_BUILD:-$bench_dir/build}
pack_cores=${UNVEQ_BENCH_PACK_CORES:-4}
corpus_dir="$bench_dir/scale-$scale/corpus"
work="$bench_dir/pack-work"
results="$bench_dir/pack-results"

missing=()
for tool in hyperfine zip compress cmake python3; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
        packages=()
        for tool in "${missing[@]}"; do
            case $tool in
            compress) packages+=(ncompress) ;;
            *) packages+=("$tool") ;;
            esac
        done
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
    else
        echo "missing: ${missing[*]} (install them as root)" >&2
        exit 1
    fi
fi

cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build_dir" -j 4 --target veqpack unveq > /dev/null
veqpack="$build_dir/veqpack"
unveq="$build_dir/unveq"
mkdir -p "$work" "$results"
python3 "$repo/bench/make_corpus.py" --out "$corpus_dir" --scale "$scale" $corpora > /dev/null

# Sum of the file sizes below a folder.
bytes_below() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

report="$results/report.md"
{
    echo "# veqpack against zip and compress"
    echo
    echo "scale $scale, $rounds rounds, deflate level $level, $(nproc) cores"
} > "$report"

for corpus in $corpora; do
    source_dir="$corpus_dir/$corpus"
    files=$(find "$source_dir" -type f | wc -l)
    input=$(bytes_below "$source_dir")
    # compress works in place: it gets a fresh copy before every run, outside
    # the timed part. Files it cannot shrink it leaves as they are, as
    # veqpack stores them.
    # hyperfine takes one --prepare per command, in the commands' order.
    # compress ends with status 2 when it left a file that would not shrink.
    hyperfine --runs "$rounds" --style basic --export-json "$results/$corpus.json" \
        --prepare true --prepare true --prepare true --prepare true \
        --prepare "rm -f $work/c.zip" \
        --prepare true --prepare true \
        --prepare "rm -rf $work/z16 && cp -r $source_dir $work/z16" \
        --prepare "rm -rf $work/z12 && cp -r $source_dir $work/z12" \
        -n "veqpack deflate" "$veqpack -c deflate -z $level $source_dir $work/d.veq" \
        -n "veqpack -j 1 deflate" "$veqpack -j 1 -c deflate -z $level $source_dir $work/d1.veq" \
        -n "veqpack deflate ($pack_cores cores)" \
        "taskset -c 0-$((pack_cores - 1)) $veqpack -c deflate -z $level $source_dir $work/dc.veq" \
        -n "veqpack store" "$veqpack -c store $source_dir $work/s.veq" \
        -n "zip -$level" "cd $corpus_dir && zip -r -q -$level $work/c.zip $corpus" \
        -n "veqpack lzw" "$veqpack -c lzw $source_dir $work/l.veq" \
        -n "veqpack -j 1 lzw" "$veqpack -j 1 -c lzw $source_dir $work/l1.veq" \
        -n "compress" "compress -r $work/z16 || [ \$? -eq 2 ]" \
        -n "compress -b 12" "compress -r -b 12 $work/z12 || [ \$? -eq 2 ]" > "$results/$corpus.txt"

    # Every archive unpacks to the corpus, and the archive's bytes do not
    # depend on the workers.
    for archive in d l s; do
        [ "$archive" = s ] || cmp "$work/$archive.veq" "$work/${archive}1.veq"
        [ "$archive" != d ] || cmp "$work/d.veq" "$work/dc.veq"
        rm -rf "$work/out" && mkdir "$work/out"
        "$unveq" -d "$work/out" "$work/$archive.veq" > /dev/null
        diff -r "$source_dir" "$work/out"
    done
    chance_deflate=$("$veqpack" -c deflate -z "$level" "$source_dir" "$work/d.veq" |
        sed -n 's/^- \([0-9]*\) stored because.*/\1/p')
    chance_zlib=$("$veqpack" -c zlib -z "$level" "$source_dir" "$work/zl.veq" |
        sed -n 's/^- \([0-9]*\) stored because.*/\1/p')
    python3 - "$results/$corpus.json" "$corpus" "$files" "$input" \
        "$(stat -c %s "$work/d.veq")" "$(stat -c %s "$work/c.zip")" \
        "$(stat -c %s "$work/l.veq")" "$(bytes_below "$work/z16")" "$(bytes_below "$work/z12")" \
        "${chance_deflate:-0}" "${chance_zlib:-0}" >> "$report" <<'PY'
import json, statistics, sys
(path, corpus, files, input_bytes, deflate, zip_size, lzw, z16, z12,
 chance_deflate, chance_zlib) = sys.argv[1:]
times = {r["command"]: statistics.median(r["times"]) for r in json.load(open(path))["results"]}
mb = int(input_bytes) / 1e6
print(f"\n## {corpus}: {files} files, {mb:.0f} MB\n")
print("| command | median s | MB/s | ratio |")
print("|---|---|---|---|")
zip_name = next(name for name in times if name.startswith("zip"))
peers = {"veqpack deflate": zip_name, "veqpack -j 1 deflate": zip_name,
         "veqpack lzw": "compress", "veqpack -j 1 lzw": "compress",
         "veqpack store": "veqpack deflate"}
peers.update({name: zip_name for name in times if name.startswith("veqpack deflate (")})
for name, seconds in times.items():
    peer = peers.get(name)
    ratio = f"{seconds / times[peer]:.2f}x {peer}" if peer else ""
    print(f"| {name} | {seconds:.2f} | {mb / seconds:.0f} | {ratio} |")
print("\n| output | bytes | against |")
print("|---|---|---|")
def row(name, size, peer_name, peer):
    print(f"| {name} | {int(size):,} | {100 * (int(size) / int(peer) - 1):+.2f} % {peer_name} |")
row("veqpack deflate archive", deflate, "zip", zip_size)
row("veqpack lzw archive", lzw, "compress (16-bit)", z16)
row("veqpack lzw archive", lzw, "compress -b 12", z12)
print(f"\nStored by the decoder trial (another decoder would have taken them): "
      f"{chance_deflate} with raw deflate, {chance_zlib} with zlib-wrapped deflate, "
      f"of {files} entries.")
PY
done
cat "$report"
