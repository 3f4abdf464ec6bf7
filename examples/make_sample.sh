#!/usr/bin/env bash
# Regenerates examples/sample.veq from the files in examples/sample/ with the
# test-side packer veq_pack, then extracts it with unveq and compares the
# result with the sources.
#
#   bash examples/make_sample.sh [BUILD_DIR]      (default: build)
#
# The archive is new generation, little-endian, with the names stored with
# backslashes. Files are added sorted by name; every other one is stored and
# the others are packed with LZW, then raw deflate, then zlib-wrapped
# deflate ("--packing forward"): unveq picks the decoder of an entry by trial
# and never goes back to an earlier one, so this order extracts whole.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# veq_pack is a test-side tool, built only with the tests.
cmake -S . -B "$build" -DUNVEQ_BUILD_TESTS=ON > /dev/null
cmake --build "$build" --target unveq veq_pack > /dev/null

"$build/tests/tools/veq_pack" --packing forward examples/sample.veq examples/sample

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/unveq" -d "$scratch" examples/sample.veq > /dev/null
diff -r examples/sample "$scratch"
echo "examples/sample.veq extracts to examples/sample"
