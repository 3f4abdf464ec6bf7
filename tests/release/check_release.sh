#!/usr/bin/env bash
# check_release.sh CHECK BUILD_DIR SOURCE_DIR
#   man      the man pages render with man -l and groff reports no warnings
#   install  cmake --install puts the binaries, man pages and completions in
#            place, and the installed veqpack packs the sample's sources
#   package  cpack makes a .deb that depends on zlib and whose binary works
#   completion  the bash completion offers options, folders after -d, worker
#            counts after -j and archives whatever the case of their extension;
#            veqpack's its options, methods, folders and archives
#   readme_round_trip  the README's modding round trip runs as printed on the
#            sample archive, every step ending with status 0, and the rebuilt
#            archive extracts to the edited tree
# and, with BUILD_DIR the cross build of unveq.exe:
#   windows_imports  unveq.exe imports no DLL but the system's own
#   windows_zip  the package target makes unveq-VERSION-win64.zip, whose
#            unveq.exe works on the sample under wine, whose programs carry
#            their version information and icons of their own (with a 256-
#            pixel PNG image), whose texts have CRLF line ends and nothing
#            of Linux, whose manuals are those written for Windows, whose
#            README.txt is the Windows one, with the manual's sections in
#            it, and whose sample.veq extracts by the README's first commands
set -euo pipefail
check=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs an installed binary (the command given, with its launcher if any) on
# the sample archive and checks the listing and the extracted files against
# the sample's sources.
check_binary_on_sample() {
    mkdir "$scratch/out"
    "$@" -d "$scratch/out" "$source/examples/sample.veq" > "$scratch/run.txt" ||
        fail "$* exited with $? on the sample"
    grep -q "files in the archive" "$scratch/run.txt" || fail "no summary line"
    diff -r "$source/examples/sample" "$scratch/out" || fail "extracted tree differs"
}

# The version information and the icon of a Windows program, as windres
# reads them back from the .exe.
check_windows_resources() {
    local program=$1 version=$2
    local name resources numbers
    name=$(basename "$program" .exe)
    resources=$(x86_64-w64-mingw32-windres -i "$program" -O rc) ||
        fail "windres cannot read the resources of $program"
    numbers=$(tr . , <<<"$version" | sed 's/,/, /g')
    grep -q "^ FILEVERSION $numbers, 0\$" <<<"$resources" || fail "no FILEVERSION $version"
    grep -q "^ PRODUCTVERSION $numbers, 0\$" <<<"$resources" || fail "no PRODUCTVERSION $version"
    local value
    for value in '"ProductName", "unveq"' "\"FileVersion\", \"$version\"" \
                 "\"ProductVersion\", \"$version\"" "\"OriginalFilename\", \"$name.exe\"" \
                 "\"InternalName\", \"$name\"" '"FileDescription", "[^"]' '"CompanyName", "[^"]' \
                 "\"LegalCopyright\", \"$(grep -m1 '^Copyright' "$source/LICENSE")\""; do
        grep -q "VALUE $value" <<<"$resources" || fail "no version value $value"
    done
    # The icon: its group names an image of each size the icon file holds
    # (256 pixels are written as 0), and the largest is a PNG.
    grep -q "RT_GROUP_ICON" <<<"$resources" || fail "$program has no icon"
    local size
    for size in '\020\020' '\040\040' '\060\060' '\000\000'; do
        grep -qF "\"$size\\000\\000\", 1, 32," <<<"$resources" || fail "no icon image $size"
    done
    grep -q "^  0x474e5089L, 0xa1a0a0dL" <<<"$resources" || fail "$program has no PNG icon image"
}

# The images of a Windows program's icon, as windres reads them back.
icon_images_of() {
    x86_64-w64-mingw32-windres -i "$1" -O rc |
        awk '/RT_ICON \*\/$/ { inside = 1 } /RT_GROUP_ICON/ { inside = 0 } inside'
}

# Text a Windows user's file has no use for: Linux commands, files and
# pipelines, the manual pages' own layout, and the programs without .exe.
check_windows_words() {
    local text=$1 pattern
    for pattern in 'Linux' '/etc/' '/usr/' '/tmp/' '~/' 'yes a' '[|] *(unveq|veqpack)' \
                   'FIFO' 'named pipe' 'O_TMPFILE' 'copy_file_range' 'User Commands' \
                   'apt-get' 'bash' '(^| )(unveq|veqpack) -' 'man page' '\(1\)'; do
        ! grep -qE "$pattern" "$text" || fail "$(basename "$text") holds $pattern: $(grep -E "$pattern" "$text" | head -1)"
    done
}

# The lines of a section of a text laid out as a rendered manual page: the
# heading at the margin, then empty and indented lines.
section_of() {
    tr -d '\r' <"$1" | awk -v heading="$2" '
        $0 == heading { inside = 1; print; next }
        inside && /^[^ ]/ { exit }
        inside { print }' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# The Windows README: for Windows users from its first lines, the sections
# it shares with the manual exactly as the manual has them, and its first
# commands working on the sample in the unpacked folder.
check_windows_readme() {
    local folder=$1 readme=$1/README.txt
    head -n 40 "$readme" | grep -q "Command Prompt" || fail "README.txt does not start for Windows"
    ! grep -qi "apt-get\|cmake" "$readme" || fail "README.txt speaks of building"
    local section
    local manual=$folder/unveq-manual.txt
    for section in OPTIONS "OUTPUT FILES AND NAMES" "THE OVERWRITE QUESTION" \
                   "STARTED FROM EXPLORER" "EXIT STATUS"; do
        [ -n "$(section_of "$manual" "$section")" ] || fail "unveq-manual.txt has no $section"
        [ "$(section_of "$readme" "$section")" = "$(section_of "$manual" "$section")" ] ||
            fail "README.txt's $section is not the manual's"
    done
    local name
    for name in unveq-manual.txt veqpack-manual.txt; do
        grep -q "$name" "$readme" || fail "README.txt does not point at $name"
    done
    grep -qF "$(sed -n '3p' "$source/README.md" | cut -c1-40)" "$readme" ||
        fail "README.txt does not open with README.md's first paragraph"
    local command
    for command in "unveq.exe -l sample.veq" "mkdir out" "unveq.exe -d out sample.veq"; do
        grep -qx "  *$command"$'\r' "$readme" || fail "README.txt has no command $command"
    done
    (cd "$folder" && wine unveq.exe -l sample.veq > "$scratch/list.txt") ||
        fail "the README's listing command failed"
    grep -q 'textures\\wall.pgm' "$scratch/list.txt" || fail "the listing lacks the sample's files"
    mkdir "$folder/out"
    (cd "$folder" && wine unveq.exe -d out sample.veq > /dev/null) ||
        fail "the README's extracting command failed"
    diff -r "$source/examples/sample" "$folder/out" || fail "the README's commands extract otherwise"
}

# The README's modding round trip (its section "Packing: veqpack"), each
# line of its code block as printed, run in a fresh folder with the built
# programs on PATH: game.veq is the sample archive, and the editor's line
# becomes the README's own edit, a line added to the file it opens (which
# must be one the archive holds, so that the rebuild changes an entry).
check_readme_round_trip() {
    local block line status sample=$source/examples/sample.veq edited
    block=$(awk '/^The modding round trip/ { found = 1 }
                 found && /^```sh$/ { inside = 1; next }
                 inside && /^```$/ { exit }
                 inside { print }' "$source/README.md")
    [ -n "$block" ] || fail "README.md has no round trip to run"
    mkdir "$scratch/trip"
    while IFS= read -r line; do
        line=${line//game.veq/$sample}
        if [[ $line =~ ^\$EDITOR\ +([^ ]+) ]]; then
            edited=${BASH_REMATCH[1]}
            [ -f "$scratch/trip/$edited" ] ||
                fail "the README edits $edited, which was not extracted"
            line="echo \"-- modded\" >> $edited"
        fi
        (cd "$scratch/trip" && PATH="$build:$PATH" bash -c "$line") > "$scratch/step.txt" 2>&1 ||
            {
                status=$?
                cat "$scratch/step.txt"
                fail "the README's step \"$line\" exited with $status"
            }
    done <<<"$block"
    [ -n "${edited:-}" ] || fail "the round trip edits no file"
    mkdir "$scratch/again"
    "$build/unveq" -d "$scratch/again" "$scratch/trip/new.veq" > /dev/null ||
        fail "the rebuilt archive does not extract"
    diff -r "$scratch/trip/work" "$scratch/again" || fail "the rebuilt archive holds another tree"
}

case $check in
man)
    for page in "$build/unveq.1" "$build/veqpack.1"; do
        warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
        [ -z "$warnings" ] || fail "groff warnings in $page: $warnings"
        rendered=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l failed on $page"
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
            grep -q "^$section" <<<"$rendered" || fail "no $section section in $page"
        done
        version=$(sed -n 's/^#define UNVEQ_VERSION "\(.*\)"/\1/p' "$build/generated/version.h")
        grep -q "unveq $version" <<<"$rendered" || fail "$page does not show version $version"
    done
    ;;
install)
    cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
    for file in bin/unveq share/man/man1/unveq.1 share/bash-completion/completions/unveq \
                bin/veqpack share/man/man1/veqpack.1 share/bash-completion/completions/veqpack; do
        [ -f "$scratch/prefix/$file" ] || fail "missing $file"
    done
    bash -n "$scratch/prefix/share/bash-completion/completions/unveq" || fail "completion syntax"
    bash -n "$scratch/prefix/share/bash-completion/completions/veqpack" || fail "completion syntax"
    check_binary_on_sample "$scratch/prefix/bin/unveq"
    # The installed packer: the sample's sources packed, then unpacked again.
    "$scratch/prefix/bin/veqpack" "$source/examples/sample" "$scratch/packed.veq" > /dev/null ||
        fail "veqpack exited with $? on the sample's sources"
    mkdir "$scratch/repacked"
    "$scratch/prefix/bin/unveq" -d "$scratch/repacked" "$scratch/packed.veq" > /dev/null ||
        fail "unveq cannot read what veqpack packed"
    diff -r "$source/examples/sample" "$scratch/repacked" || fail "repacked tree differs"
    ;;
package)
    (cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.txt") ||
        { cat "$scratch/cpack.txt"; fail "cpack failed"; }
    deb=$(ls "$scratch"/package/*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q "zlib1g" <<<"$depends" || fail "package does not depend on zlib1g: $depends"
    dpkg-deb -x "$deb" "$scratch/root"
    check_binary_on_sample "$scratch/root/usr/bin/unveq"
    ;;
completion)
    mkdir -p "$scratch/work/folder"
    touch "$scratch/work/a.veq" "$scratch/work/B.VEQ" "$scratch/work/notes.txt"
    # Prints the candidates for the words after "unveq", one a line, sorted.
    complete_words() {
        (cd "$scratch/work" && bash -c '
            source "$1"; shift
            COMP_WORDS=(unveq "$@"); COMP_CWORD=$#
            _unveq
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$source/completion/unveq.bash" "$@")
    }
    [ "$(complete_words '')" = $'B.VEQ\na.veq\nfolder' ] || fail "archives: $(complete_words '')"
    [ "$(complete_words -d '')" = "folder" ] || fail "after -d: $(complete_words -d '')"
    [ "$(complete_words -)" = $'-M\n-d\n-f\n-j\n-l\n-m\n-t' ] || fail "options: $(complete_words -)"
    # After -j, worker counts only (the processor count among them): no
    # archives, no folders.
    counts=$(complete_words -j '')
    grep -qx 1 <<<"$counts" && grep -qx "$(nproc)" <<<"$counts" &&
        ! grep -qvx '[0-9]*' <<<"$counts" || fail "after -j: $counts"
    ;;
readme_round_trip)
    check_readme_round_trip
    ;;
windows_imports)
    # KERNEL32 has every system call the tool makes; msvcrt is the C
    # runtime MinGW-w64 programs use, part of every Windows. Everything
    # else (libstdc++, libgcc, winpthreads, zlib) is linked in.
    for program in unveq veqpack; do
        dlls=$(x86_64-w64-mingw32-objdump -p "$build/$program.exe" |
            sed -n 's/^[[:space:]]*DLL Name: //p')
        [ -n "$dlls" ] || fail "no import table in $build/$program.exe"
        while read -r dll; do
            case ${dll,,} in
            kernel32.dll | msvcrt.dll) ;;
            *) fail "$program.exe needs $dll" ;;
            esac
        done <<<"$dlls"
    done
    ;;
windows_zip)
    version=$(sed -n 's/^#define UNVEQ_VERSION "\(.*\)"/\1/p' "$build/generated/version.h")
    name=unveq-$version-win64
    rm -f "$build/$name.zip"
    cmake --build "$build" --target package > "$scratch/package.txt" ||
        { cat "$scratch/package.txt"; fail "the package target failed"; }
    unzip -q "$build/$name.zip" -d "$scratch/unpacked" || fail "cannot unpack $name.zip"
    [ "$(cd "$scratch/unpacked" && find . -type f | LC_ALL=C sort)" = \
      "$(printf "./$name/%s\n" LICENSE.txt README.txt sample.veq unveq-manual.txt unveq.exe \
                               veqpack-manual.txt veqpack.exe)" ] ||
        fail "$name.zip holds: $(cd "$scratch/unpacked" && find . -type f)"
    folder=$scratch/unpacked/$name
    for text in LICENSE.txt README.txt unveq-manual.txt veqpack-manual.txt; do
        ! grep -q $'[^\r]$\|^$' "$folder/$text" || fail "$text has a line end without CR"
    done
    for text in README.txt unveq-manual.txt veqpack-manual.txt; do
        check_windows_words "$folder/$text"
    done
    for program in unveq veqpack; do
        manual=$folder/$program-manual.txt
        grep -q "^NAME" "$manual" || fail "$program-manual.txt has no NAME section"
        grep -q "^       $program.exe - " "$manual" || fail "$program-manual.txt is not for $program.exe"
        head -n 1 "$manual" | grep -q "unveq $version for Windows" ||
            fail "$program-manual.txt does not show $version"
    done
    check_binary_on_sample wine "$folder/unveq.exe"
    check_windows_resources "$folder/unveq.exe" "$version"
    check_windows_resources "$folder/veqpack.exe" "$version"
    [ "$(icon_images_of "$folder/unveq.exe")" != "$(icon_images_of "$folder/veqpack.exe")" ] ||
        fail "veqpack.exe shows the icon of unveq.exe"
    check_windows_readme "$folder"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "ok: $check"
