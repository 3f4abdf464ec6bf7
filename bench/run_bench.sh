#!/usr/bin/env bash
# End-to-end benchmark of unveq: the one command named in bench/README.md.
#
# Builds unveq and the test-side archive packer in Release mode, generates the
# deterministic corpora (bench/make_corpus.py), packs each corpus as VEQ
# archives (stored, raw deflate, zlib-wrapped deflate, LZW) and as zip and tar
# with the system's tools, checks once per archive that extraction gives back
# the corpus exactly, then times `unveq -d` against unzip, bsdtar, tar and
# cp -r in alternating rounds, times the decode ceiling of each archive (one
# thread decoding every entry, writing nothing), times `unveq -l` against
# `unzip -l`, counts
# syscalls per file with strace and profiles two cases with perf. The report
# (markdown) goes to standard output and to the results folder.
#
# Settings, all from the environment:
#   UNVEQ_BENCH_SCALE    corpus scale, 1.0 = the full corpora (default 1.0)
#   UNVEQ_BENCH_DIR      scratch folder for corpora, archives, outputs and
#                        results (default /tmp/unveq-bench); outputs are
#                        written there too, so input and output share a
#                        filesystem
#   UNVEQ_BENCH_ROUNDS   timing rounds; each round runs every command once,
#                        in a rotated order (default 5)
#   UNVEQ_BENCH_CORPORA  which corpora to time (default "mixed small large")
#   UNVEQ_BENCH_BUILD    build folder (default $UNVEQ_BENCH_DIR/build)
#   UNVEQ_BENCH_PROFILE  0 skips strace and perf (default 1)
#   UNVEQ_BENCH_PACKER   a veq_pack to use instead of building it
#   UNVEQ_BENCH_BASELINE a git revision (e.g. main) whose unveq is built too and
#                        timed beside this one in the same rounds ("baseline ...")
#   UNVEQ_BENCH_LIMITS   in-memory limits in bytes (e.g. "0 16777216"): for each, a
#                        build of these sources with that limit is timed too
#                        ("limit N ..."); 0 sends every entry through a
#                        temporary file
#   UNVEQ_BENCH_CORES    core counts below the machine's at which this build
#                        is timed too, pinned with taskset to the first N
#                        cores and with its default workers, one per core
#                        ("unveq N cores ..."; default "2 4 8"; counts not
#                        below the machine's are left out)
#   UNVEQ_BENCH_CORE_PACKINGS  the packings timed at those core counts
#                        (default "stored raw")
#
# This build is always timed twice: with its default workers (one per core,
# "unveq ...") and with -j 1 ("unveq -j 1 ...").
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_src="$repo/bench"
scale=${UNVEQ_BENCH_SCALE:-1.0}
bench_dir=${UNVEQ_BENCH_DIR:-/tmp/unveq-bench}
rounds=${UNVEQ_BENCH_ROUNDS:-5}
corpora=${UNVEQ_BENCH_CORPORA:-"mixed small large"}
build_dir=${UNVEQ_BENCH_BUILD:-$bench_dir/build}
profile=${UNVEQ_BENCH_PROFILE:-1}
veq_pack=${UNVEQ_BENCH_PACKER:-}
baseline_rev=${UNVEQ_BENCH_BASELINE:-}
limits=${UNVEQ_BENCH_LIMITS:-}
core_counts=${UNVEQ_BENCH_CORES:-"2 4 8"}
core_packings=${UNVEQ_BENCH_CORE_PACKINGS:-"stored raw"}

# Corpora and archives depend on the scale only, so they are kept per scale
# and reused by later runs; outputs and results are per run.
data_dir="$bench_dir/scale-$scale"
corpus_dir="$data_dir/corpus"
archive_dir="$data_dir/archives"
out_dir="$bench_dir/out"
results_dir="$bench_dir/results/$(date +%Y%m%d-%H%M%S)-scale-$scale"

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'run_bench: %s\n' "$*" >&2; exit 1; }

# --- tools -------------------------------------------------------------------

ensure_tools() {
    local -A package_of=([hyperfine]=hyperfine [zip]=zip [unzip]=unzip
        [bsdtar]=libarchive-tools [strace]=strace [compress]=ncompress
        [cmake]=cmake [g++]=g++ [python3]=python3 [diff]=diffutils [taskset]=util-linux)
    [ -x /usr/bin/time ] || package_of[/usr/bin/time]=time
    local missing=() tool
    for tool in "${!package_of[@]}"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("${package_of[$tool]}")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        say "installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        die "missing packages (install them as root): ${missing[*]}"
    fi
}

build_tools() {
    # The sources as built: others may commit while the benchmark runs.
    built_commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
    git -C "$repo" diff --quiet HEAD -- src 2>/dev/null ||
        built_commit="$built_commit with local changes"
    local targets=(unveq)
    [ -n "$veq_pack" ] || targets+=(veq_pack)
    say "building ${targets[*]} (Release) in $build_dir"
    cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DUNVEQ_BUILD_TESTS=ON \
        >"$bench_dir/build.log"
    cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" \
        >>"$bench_dir/build.log" || die "build failed, see $bench_dir/build.log"
    unveq="$build_dir/unveq"
    [ -n "$veq_pack" ] ||
        veq_pack=$(find "$build_dir/tests" -name veq_pack -type f -perm -u+x | head -n 1)
    [ -x "$unveq" ] && [ -n "$veq_pack" ] || die "unveq or veq_pack missing in $build_dir"
}

# Every unveq that is timed, as "label<TAB>command prefix" lines: this build
# first (label "unveq", default workers), the same with -j 1, then the
# baseline and the limit variants.
unveq_builds=()

# The baseline revision's sources come out of git without touching any
# worktree, and build on their own.
build_baseline() {
    local source_dir="$bench_dir/baseline-src" baseline_build="$bench_dir/baseline-build"
    local commit
    commit=$(git -C "$repo" rev-parse --short "$baseline_rev") ||
        die "no revision $baseline_rev"
    say "building the baseline $baseline_rev ($commit) in $baseline_build"
    rm -rf "$source_dir" && mkdir -p "$source_dir"
    git -C "$repo" archive "$commit" | tar -x -C "$source_dir"
    cmake -S "$source_dir" -B "$baseline_build" -DCMAKE_BUILD_TYPE=Release \
        -DUNVEQ_BUILD_TESTS=OFF >>"$bench_dir/build.log"
    cmake --build "$baseline_build" -j "$(nproc 2>/dev/null || echo 2)" --target unveq \
        >>"$bench_dir/build.log" || die "baseline build failed, see $bench_dir/build.log"
    unveq_builds+=("baseline"$'\t'"$baseline_build/unveq")
    baseline_commit=$commit
}

build_limit_variant() {
    local limit=$1 variant_build="$bench_dir/build-limit-$1"
    say "building unveq with an in-memory limit of $limit bytes in $variant_build"
    cmake -S "$repo" -B "$variant_build" -DCMAKE_BUILD_TYPE=Release -DUNVEQ_BUILD_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="-DUNVEQ_IN_MEMORY_LIMIT=${limit}u" >>"$bench_dir/build.log"
    cmake --build "$variant_build" -j "$(nproc 2>/dev/null || echo 2)" --target unveq \
        >>"$bench_dir/build.log" || die "variant build failed, see $bench_dir/build.log"
    unveq_builds+=("limit $limit"$'\t'"$variant_build/unveq")
}

build_variants() {
    unveq_builds=("unveq"$'\t'"$unveq" "unveq -j 1"$'\t'"$unveq -j 1")
    baseline_commit=""
    [ -z "$baseline_rev" ] || build_baseline
    local limit
    for limit in $limits; do build_limit_variant "$limit"; done
}

# --- corpora and archives ------------------------------------------------------

file_count() { awk '$1 == "files" { print $2 }' "$corpus_dir/$1.manifest"; }

# A little-endian table cannot say more than 65535 entries: the reader takes
# such a count as the sign of a big-endian archive. Bigger corpora are packed
# big-endian, and since their big-endian count also looks like the old
# generation's, unveq is told the generation with -M.
needs_big_endian() { [ "$(file_count "$1")" -gt 65535 ]; }
unveq_flags() { if needs_big_endian "$1"; then echo "-M"; fi; }

# True when $1 is missing or older than any of the later arguments.
stale() {
    local target=$1 source
    shift
    [ -e "$target" ] || return 0
    for source in "$@"; do [ "$source" -nt "$target" ] && return 0; done
    return 1
}

# Names are stored with backslashes, as the archives' own tools write them.
pack_veq() {
    local corpus=$1 packing=$2 archive=$3 order=()
    needs_big_endian "$corpus" && order=(--big-endian)
    "$veq_pack" --new --packing "$packing" "${order[@]}" "$archive.partial" "$corpus_dir/$corpus" \
        2>>"$bench_dir/pack.log" || die "veq_pack failed, see $bench_dir/pack.log"
    mv "$archive.partial" "$archive"
}

pack_corpus() {
    local corpus=$1 manifest="$corpus_dir/$1.manifest" packing archive
    for packing in stored raw zlib lzw; do
        archive="$archive_dir/$corpus-$packing.veq"
        stale "$archive" "$manifest" "$veq_pack" || continue
        say "packing $corpus as VEQ ($packing)"
        pack_veq "$corpus" "$packing" "$archive"
    done
    archive="$archive_dir/$corpus.zip"
    if stale "$archive" "$manifest"; then
        say "packing $corpus as zip (deflate -6)"
        rm -f "$archive.partial"
        (cd "$corpus_dir/$corpus" && zip -q -r -6 "$archive.partial" .)
        mv "$archive.partial" "$archive"
    fi
    archive="$archive_dir/$corpus.tar"
    if stale "$archive" "$manifest"; then
        say "packing $corpus as tar"
        tar -cf "$archive.partial" -C "$corpus_dir/$corpus" .
        mv "$archive.partial" "$archive"
    fi
    [ "$corpus" = large ] && compress_each_file "$corpus"
    return 0
}

# The peer of the LZW decoder: every file of the corpus as its own .Z file,
# made by compress, below $archive_dir/CORPUS-Z/.
compress_each_file() {
    local corpus=$1 path packed
    while IFS= read -r path; do
        packed="$archive_dir/$corpus-Z/$path.Z"
        stale "$packed" "$corpus_dir/$corpus.manifest" || continue
        say "packing $corpus/$path with compress"
        mkdir -p "$(dirname "$packed")"
        # Status 2 means only that the file did not get smaller.
        compress -c "$corpus_dir/$corpus/$path" >"$packed.partial" || [ $? -eq 2 ]
        mv "$packed.partial" "$packed"
    done < <(corpus_files "$corpus")
}

corpus_files() { (cd "$corpus_dir/$1" && find . -type f | sed 's|^\./||' | sort); }

# --- the commands --------------------------------------------------------------

# Writes "name<TAB>command" lines: every extraction of one corpus, each into
# the empty folder $out_dir. unveq reads /dev/null as standard input, so an
# unexpected overwrite question would end the run instead of hanging it.
extraction_commands() {
    local corpus=$1 flags packing build label binary cores machine_cores
    flags=$(unveq_flags "$corpus")
    for build in "${unveq_builds[@]}"; do
        label=${build%%$'\t'*}
        binary=${build#*$'\t'}
        for packing in stored raw zlib lzw; do
            printf '%s %s\t%s %s -d %s %s </dev/null >/dev/null\n' "$label" "$packing" \
                "$binary" "$flags" "$out_dir" "$archive_dir/$corpus-$packing.veq"
        done
    done
    # The default workers follow the cores the process may use, so pinning
    # the run to N cores also gives it N workers.
    machine_cores=$(nproc)
    for cores in $core_counts; do
        [ "$cores" -lt "$machine_cores" ] || continue
        for packing in $core_packings; do
            printf 'unveq %s cores %s\ttaskset -c 0-%s %s %s -d %s %s </dev/null >/dev/null\n' \
                "$cores" "$packing" "$((cores - 1))" "$unveq" "$flags" "$out_dir" \
                "$archive_dir/$corpus-$packing.veq"
        done
    done
    printf 'unzip -q zip\tunzip -q %s -d %s\n' "$archive_dir/$corpus.zip" "$out_dir"
    printf 'bsdtar -xf zip\tbsdtar -xf %s -C %s\n' "$archive_dir/$corpus.zip" "$out_dir"
    printf 'tar -xf tar\ttar -xf %s -C %s\n' "$archive_dir/$corpus.tar" "$out_dir"
    printf 'cp -r\tcp -r %s/. %s\n' "$corpus_dir/$corpus" "$out_dir"
    [ "$corpus" = large ] && uncompress_command "$corpus"
    return 0
}

# ncompress's uncompress; Debian installs it as uncompress.real, since gzip's
# /usr/bin/uncompress (a script running gzip -d) takes the plain name.
uncompress_program() {
    if command -v uncompress.real >/dev/null; then echo uncompress.real; else echo uncompress; fi
}

# uncompress of every .Z file into the output tree, one file after another.
uncompress_command() {
    local corpus=$1 path steps="" program
    program=$(uncompress_program)
    while IFS= read -r path; do
        steps+="mkdir -p '$out_dir/$(dirname "$path")' && "
        steps+="$program -c '$archive_dir/$corpus-Z/$path.Z' >'$out_dir/$path' && "
    done < <(corpus_files "$corpus")
    printf 'uncompress\t%strue\n' "$steps"
}

# The decode ceiling of each archive: one thread (-j 1) testing every entry
# (-t), so the same streams are read from the page cache and decoded and
# nothing is written. The extraction's time beyond this ceiling over its
# workers is the engine's share: files, folders and the walk.
ceiling_commands() {
    local corpus=$1 flags packing
    flags=$(unveq_flags "$corpus")
    for packing in stored raw zlib lzw; do
        printf 'decode %s\t%s %s -t -j 1 %s </dev/null >/dev/null\n' "$packing" "$unveq" \
            "$flags" "$archive_dir/$corpus-$packing.veq"
    done
}

listing_commands() {
    local corpus=$1
    printf 'unveq -l\t%s %s -l %s </dev/null >/dev/null\n' "$unveq" "$(unveq_flags "$corpus")" \
        "$archive_dir/$corpus-stored.veq"
    printf 'unzip -l\tunzip -l %s >/dev/null\n' "$archive_dir/$corpus.zip"
}

fresh_output() { rm -rf "$out_dir" && mkdir -p "$out_dir"; }

# One untimed run of each command: warms the page cache, records the peak
# resident size with /usr/bin/time, and, for extractions, checks the tree
# that came out against the corpus.
check_and_measure_memory() {
    local group=$1 corpus=$2 verify=$3 name command status
    : >"$results_dir/$group.memory"
    while IFS=$'\t' read -r name command; do
        fresh_output
        status=ok
        /usr/bin/time -f '%M' -o "$results_dir/time.tmp" bash -c "$command" ||
            die "$group: '$name' failed: $command"
        if [ "$verify" = yes ] && ! diff -r -q "$corpus_dir/$corpus" "$out_dir" \
            >"$results_dir/diff.tmp" 2>&1; then
            status="DIFFERS ($(wc -l <"$results_dir/diff.tmp") lines, see $group.diff)"
            cp "$results_dir/diff.tmp" "$results_dir/$group.diff"
            say "$group: '$name' does not reproduce the corpus"
        fi
        printf '%s\t%s\t%s\n' "$name" "$(tail -n 1 "$results_dir/time.tmp")" "$status" \
            >>"$results_dir/$group.memory"
    done <"$results_dir/$group.commands"
    rm -f "$results_dir/time.tmp" "$results_dir/diff.tmp"
}

# Every round runs each command once under hyperfine, with a fresh empty
# output folder prepared outside the timed part; the order rotates by one
# command per round so that no command always runs right after the same one.
time_rounds() {
    local group=$1 round names=() commands=() count index arguments
    while IFS=$'\t' read -r name command; do
        names+=("$name")
        commands+=("$command")
    done <"$results_dir/$group.commands"
    count=${#names[@]}
    for ((round = 1; round <= rounds; round++)); do
        say "$group: round $round of $rounds"
        arguments=()
        for ((index = 0; index < count; index++)); do
            local pick=$(((index + round - 1) % count))
            arguments+=(-n "${names[$pick]}" "${commands[$pick]}")
        done
        hyperfine --runs 1 --style basic --prepare "rm -rf '$out_dir' && mkdir -p '$out_dir'" \
            --export-json "$results_dir/$group-round$round.json" "${arguments[@]}" \
            >>"$results_dir/hyperfine.log" 2>&1 ||
            die "hyperfine failed, see $results_dir/hyperfine.log"
    done
}

# strace -c of one run of each extraction of the small corpus: which
# syscalls each tool makes per extracted file. The zlib and LZW archives make
# the same calls as the raw deflate one, the baseline those of its own
# time and the runs on fewer cores those of the default run, so they are
# left out.
count_syscalls() {
    local corpus=$1 name command tag
    while IFS=$'\t' read -r name command; do
        [[ "$name" == *" zlib" || "$name" == *" lzw" || "$name" == baseline* ]] && continue
        [[ "$name" == *" cores "* ]] && continue
        fresh_output
        tag=${name//[^a-z0-9]/_}
        # exec: count the tool's syscalls, not those of a shell around it.
        strace -c -f -o "$results_dir/strace-$corpus-$tag.txt" bash -c "exec $command" ||
            die "strace of '$name' failed"
        printf '%s\t%s\n' "$name" "strace-$corpus-$tag.txt" >>"$results_dir/strace.index"
    done <"$results_dir/$corpus.commands"
}

# perf profile of one run: where unveq's time goes. Kernel call chains come
# without frame pointers in the tool, so the share of time inside each
# syscall (children included) is exact even though the tool's own frames are
# not unwound.
profile_unveq() {
    local corpus=$1 packing=$2 tag="perf-$1-$2" flags
    flags=$(unveq_flags "$corpus")
    fresh_output
    # shellcheck disable=SC2086
    perf stat -o "$results_dir/$tag-stat.txt" -e task-clock,context-switches,page-faults \
        "$unveq" $flags -d "$out_dir" "$archive_dir/$corpus-$packing.veq" </dev/null >/dev/null
    fresh_output
    # shellcheck disable=SC2086
    perf record -q -g -o "$results_dir/$tag.data" \
        "$unveq" $flags -d "$out_dir" "$archive_dir/$corpus-$packing.veq" </dev/null >/dev/null \
        2>"$results_dir/$tag.log"
    # By library first (libz is decoding, the kernel is syscalls and page
    # cache work, unveq and libc the tool's own work), then the time spent
    # in each syscall, then the hottest symbols.
    local report=(perf report -i "$results_dir/$tag.data" --stdio -g none)
    {
        echo "self time by library:"
        "${report[@]}" --no-children --sort dso --percent-limit 0.5
        echo "time inside each syscall and in page faults (children included):"
        "${report[@]}" --children --sort symbol |
            grep -E '\[k\] (__x64_sys_|__do_sys_|ksys_|exc_page_fault)' | awk '$1 + 0 >= 0.2'
        echo "hottest symbols (self):"
        "${report[@]}" --no-children --sort dso,symbol --percent-limit 1.5
    } 2>/dev/null | grep -v -e '^$' -e '^#' | sed 's/[[:space:]]*-[[:space:]]*-[[:space:]]*$//' \
        >"$results_dir/$tag-report.txt"
    rm -f "$results_dir/$tag.data"
    printf '%s %s\t%s\n' "$corpus" "$packing" "$tag" >>"$results_dir/perf.index"
}

describe_machine() {
    {
        echo "date $(date -u +%Y-%m-%dT%H:%M:%SZ)"
        echo "scale $scale"
        echo "rounds $rounds"
        echo "commit $built_commit"
        echo "cpu $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
        echo "cores $(nproc)"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
        echo "filesystem $(df -T "$bench_dir" | awk 'NR == 2 { print $2 }')"
        echo "hyperfine $(hyperfine --version | cut -d' ' -f2)"
        echo "uncompress $(uncompress_program)"
        [ -z "$baseline_commit" ] || echo "baseline $baseline_rev ($baseline_commit)"
        [ -z "$limits" ] || echo "limits $limits"
        echo "core_counts $core_counts"
        echo "core_packings $core_packings"
    } >"$results_dir/meta.txt"
}

# --- the run -------------------------------------------------------------------

main() {
    mkdir -p "$bench_dir" "$corpus_dir" "$archive_dir" "$results_dir"
    ensure_tools
    build_tools
    build_variants
    say "corpora at scale $scale in $corpus_dir"
    # shellcheck disable=SC2086
    python3 "$bench_src/make_corpus.py" --out "$corpus_dir" --scale "$scale" $corpora >&2
    local corpus
    for corpus in $corpora; do
        pack_corpus "$corpus"
        cp "$corpus_dir/$corpus.manifest" "$results_dir/"
    done
    describe_machine

    for corpus in $corpora; do
        extraction_commands "$corpus" >"$results_dir/$corpus.commands"
        say "$corpus: checking every extraction against the corpus"
        check_and_measure_memory "$corpus" "$corpus" yes
        time_rounds "$corpus"
        ceiling_commands "$corpus" >"$results_dir/$corpus-ceiling.commands"
        say "$corpus: the decode ceiling"
        check_and_measure_memory "$corpus-ceiling" "$corpus" no
        time_rounds "$corpus-ceiling"
    done
    local listed=small
    [[ " $corpora " == *" small "* ]] || listed=${corpora%% *}
    listing_commands "$listed" >"$results_dir/listing.commands"
    echo "listing_corpus $listed" >>"$results_dir/meta.txt"
    check_and_measure_memory listing "$listed" no
    time_rounds listing

    if [ "$profile" != 0 ]; then
        if [[ " $corpora " == *" small "* ]]; then
            say "small: counting syscalls with strace"
            count_syscalls small
        fi
        if command -v perf >/dev/null && perf stat -o /dev/null true 2>/dev/null; then
            say "profiling with perf"
            [[ " $corpora " == *" mixed "* ]] && profile_unveq mixed raw
            [[ " $corpora " == *" small "* ]] && profile_unveq small stored
            [[ " $corpora " == *" large "* ]] && profile_unveq large stored
            [[ " $corpora " == *" large "* ]] && profile_unveq large lzw
        fi
    fi
    rm -rf "$out_dir"

    echo "load_end $(cut -d' ' -f1-3 /proc/loadavg)" >>"$results_dir/meta.txt"
    python3 "$bench_src/report.py" "$results_dir" >"$results_dir/report.md"
    cat "$results_dir/report.md"
    say "results in $results_dir"
}

main "$@"
