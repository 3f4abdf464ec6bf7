#!/usr/bin/env bash
# Builds unveq and runs every test. This is the one test command: the README
# names it and CI runs it. Run as root on a fresh Debian machine, it first
# installs the packages the build and the tests need.
#
# Six build trees, the last four configured with the tests (a plain build
# makes the tool alone):
#   build-win   the cross build of unveq.exe with MinGW-w64 (no tests of its own)
#   build-web   the web edition, WebAssembly with Emscripten (no tests of its
#               own: the normal tree's browser tests run its page in Chromium)
#   build       the normal build (with the codec benchmark); every test, and
#               the end-to-end tests once more against build-win/unveq.exe
#               under Wine, with the checks of the Windows build and its zip
#   build-asan  everything built with AddressSanitizer and UBSan; every test
#   build-tsan  the tool and the extraction tests built with ThreadSanitizer;
#               the many-workers-against-one test and the end-to-end
#               extraction tables (run with the default workers, one per core),
#               and veqpack's end-to-end tests, whose workers pack side by side
#   build-fuzz  clang with libFuzzer; a bounded run of every fuzz target
#               (FUZZ_SECONDS each, 30 by default), failing on any finding
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make zlib1g-dev libgtest-dev libbenchmark-dev groff-base man-db
          dpkg-dev clang libclang-rt-14-dev)
# The Windows build and the Wine runs; without the packages Wine merely
# recommends (fonts, sound, graphics), which a console program never needs.
windows_packages=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 unzip)
# The web edition and its browser tests: Emscripten, the parser its optimiser
# needs, and the browser (the npm packages come from web/package-lock.json).
windows_packages+=(emscripten node-acorn chromium)

# The packages of a list that are not installed.
missing_of() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            echo "$package"
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}")
if [ $((${#missing[@]} + ${#missing_windows[@]})) -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]} ${missing_windows[*]}"
        apt-get update -qq
        export DEBIAN_FRONTEND=noninteractive
        [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}"
        [ ${#missing_windows[@]} -eq 0 ] ||
            apt-get install -y -qq --no-install-recommends "${missing_windows[@]}"
    else
        echo "missing packages (install them as root): ${missing[*]} ${missing_windows[*]}" >&2
        exit 1
    fi
fi

# One job per core, but no more than 8: the machine may be shared.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

# The README's Windows command, with warnings as errors.
cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake -DUNVEQ_WERROR=ON
cmake --build build-win -j "$jobs"

# The README's web command, with warnings as errors; its configuration runs
# npm ci in web/ once, for the zip writer, zlib's sources and the browser
# driver of the tests.
cmake -S . -B build-web --toolchain cmake/emscripten.cmake -DUNVEQ_WERROR=ON
cmake --build build-web -j "$jobs"

# The normal tree also builds the codec benchmark, so that it keeps building;
# it is run by hand (bench/README.md), never timed in the tests.
cmake -S . -B build -DUNVEQ_WERROR=ON -DUNVEQ_BUILD_TESTS=ON -DUNVEQ_BUILD_BENCH=ON \
    -DUNVEQ_WINDOWS_BUILD="$PWD/build-win" -DUNVEQ_WEB_BUILD="$PWD/build-web"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Sanitizer reports get statuses of their own: by default they end a process
# with status 1, which the tool uses for every error.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
UBSAN_OPTIONS+=":exitcode=87"

cmake -S . -B build-asan -DUNVEQ_WERROR=ON -DUNVEQ_BUILD_TESTS=ON -DUNVEQ_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer costs five to fifteen times the time, so this tree builds
# only the tool and the programs of the tests that run threads: each test's
# label is its program's name. A report ends the tool with a status of its
# own, which no test expects.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1:exitcode=88"
cmake -S . -B build-tsan -DUNVEQ_WERROR=ON -DUNVEQ_BUILD_TESTS=ON -DUNVEQ_SANITIZE_THREADS=ON
cmake --build build-tsan -j "$jobs" --target unveq veqpack extract_test extract_parallel_test \
    pack_test
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^(extract_(parallel_)?test|pack_test)$'

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DUNVEQ_WERROR=ON -DUNVEQ_BUILD_TESTS=ON \
    -DUNVEQ_FUZZ=ON -DUNVEQ_SANITIZE=ON
cmake --build build-fuzz -j "$jobs" --target unveq_fuzzers
bash tests/fuzz/run_fuzzers.sh build-fuzz "${FUZZ_SECONDS:-30}"
