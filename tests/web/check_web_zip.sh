#!/usr/bin/env bash
# The web edition's release zip: `cmake --build BUILD --target web_package`
# makes unveq-VERSION-web.zip, one folder of that name holding the page's
# files (the same folder the browser tests open), its licences among them,
# and nothing that would make the page ask for anything elsewhere.
#
#   check_web_zip.sh WEB_BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
name=unveq-$version-web

cmake --build "$build" --target web_package >/dev/null
zip=$build/$name.zip
[ -f "$zip" ] || { echo "no $zip" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
for file in index.html page.js names.js sinks.js tree.js virtual_list.js explorer.js bc7.js previews.js zip_stream.js style.css \
            service-worker.js manifest.webmanifest icon.svg \
            unveq-worker.js \
            licences/unveq.txt licences/zlib.txt; do
    [ -s "$work/$name/$file" ] || { echo "$name.zip lacks $file" >&2; exit 1; }
done
# The folder in the zip is the page the tests ran.
diff -r "$work/$name" "$build/web" >/dev/null || { echo "$name.zip differs from $build/web" >&2; exit 1; }
# No address of another host in what the page loads.
if grep -Eo '(src|href)="(https?:)?//[^"]*"' "$work/$name/index.html"; then
    echo "index.html loads something from another host" >&2
    exit 1
fi
grep -q "zlib 1.3.1" "$work/$name/licences/zlib.txt" || { echo "zlib's licence is not 1.3.1's" >&2; exit 1; }
echo "$name.zip: $(unzip -Z1 "$zip" | grep -vc '/$') files"
