#!/usr/bin/env bash
# Runs the library's example on examples/sample.veq: the listing names every
# file, and each entry unpacked into memory is the file it was made from.
#
#   check_example.sh EXAMPLE SOURCE_DIR
set -euo pipefail
example=$1
source_dir=$2
archive=$source_dir/examples/sample.veq

listing=$("$example" "$archive")
expected_names=$(cd "$source_dir/examples/sample" && find . -type f | sed 's|^\./||; s|/|\\|g' | LC_ALL=C sort)
listed_names=$(printf '%s\n' "$listing" | sed '$d' | awk '{print $2}' | LC_ALL=C sort)
if [ "$listed_names" != "$expected_names" ]; then
    printf 'listed:\n%s\nexpected:\n%s\n' "$listed_names" "$expected_names" >&2
    exit 1
fi
# The last line names the entry unpacked by default, the last one listed.
last=$(printf '%s\n' "$listing" | sed -n '$p')
case $last in
"textures\\wall.pgm: 4109 bytes") ;;
*) echo "unexpected summary: $last" >&2; exit 1 ;;
esac

# Every entry, each in a fresh reader: the trial before it is settled first.
while read -r name; do
    file=$source_dir/examples/sample/${name//\\//}
    if ! "$example" "$archive" "$name" -c | cmp - "$file"; then
        echo "the entry $name differs from $file" >&2
        exit 1
    fi
done <<< "$expected_names"

# A file that is no archive reads as an error, with unveq's text.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/list_and_extract.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
printf 'short' > "$scratch/short.veq"
if message=$("$example" "$scratch/short.veq" 2>&1); then
    echo "a 5-byte file was read as an archive" >&2
    exit 1
fi
[ "$message" = "$scratch/short.veq: Error: incomplete input file, can't read 7 bytes" ] || {
    echo "unexpected message: $message" >&2
    exit 1
}
echo "the example lists and extracts examples/sample.veq"
