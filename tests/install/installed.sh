#!/usr/bin/env bash
# Runs what a staging prefix holds, from there alone: every installed program,
# the man pages, the bash completion, and a small program built against the
# installed library with pkg-config and with CMake's find_package.
# Usage: installed.sh CMAKE CXX STAGE_DIR CONSUMER_SOURCE WORK_DIR PROGRAM...
set -uo pipefail
cmake=$1 cxx=$2 stage=$3 consumer=$4 work=$5
shift 5
programs=("$@")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"

# Nothing of the build tree on the way: the staged bin/ first, then the system.
export PATH="$stage/bin:/usr/bin:/bin"
libdir=$(cd "$stage" && ls -d lib*/ | head -n 1)
libdir=$stage/${libdir%/}
for dir in "$libdir" "$libdir"/*-linux-gnu; do
    [ -e "$dir/libgliffenpsf.so" ] && libdir=$dir
done

# Programs: each answers --help with status 0; every one but gliffen has
# --version with the package's version.
version=$(sed -n 's/^Version: //p' "$libdir/pkgconfig/gliffenpsf.pc")
for program in "${programs[@]}"; do
    [ -x "$stage/bin/$program" ] || { fail "$program is not installed"; continue; }
    [ "$(command -v "$program")" = "$stage/bin/$program" ] || fail "$program is not run from the stage"
    "$program" --help >/dev/null 2>&1 || fail "$program --help"
    # The help text reads in an 80-column terminal.
    wide=$("$program" --help 2>/dev/null | awk 'length($0) > 79 { print; exit }')
    [ -z "$wide" ] || fail "$program --help has a line past 79 columns: $wide"
    if [ "$program" != gliffen ]; then
        out=$("$program" --version 2>&1) || fail "$program --version: status $?"
        [[ $out == *"$version"* ]] || fail "$program --version says '$out', not $version"
    fi
    [ -f "$stage/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
    page_text=$(gzip -dc "$stage/share/man/man1/$program.1.gz" 2>/dev/null)
    # The page offers -h exactly when the program takes it.
    if grep -qE -- '\\-h([^a-z]|$)' <<<"$page_text"; then
        "$program" -h >/dev/null 2>&1 || fail "the man page of $program offers -h, the program refuses it"
    else
        "$program" -h >/dev/null 2>&1 && fail "$program takes -h, its man page does not say so"
    fi
    # Every option that the help text names is on the man page.
    for option in $("$program" --help 2>/dev/null | grep -oE -- '(^|[ ,])--[a-z0-9][a-z0-9-]*' | tr -d ' ,' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$page_text" ||
            fail "$program --help names $option, its man page does not"
    done
    man -M "$stage/share/man" -w "$program" >/dev/null 2>&1 || fail "man -w $program"
done
for page in man5/gliffen-description.5 man3/libgliffenpsf.3; do
    [ -f "$stage/share/man/$page.gz" ] || fail "no man page $page (compressed)"
done
# Each page is compressed and names the version on its .TH line.
for page in "$stage"/share/man/man*/*; do
    [ -L "$page" ] && continue
    [[ $page == *.gz ]] || fail "$page is not compressed"
    gzip -dc "$page" | head -n 1 | grep -qF "\"GLIFFEN $version\"" || fail "$page does not name GLIFFEN $version"
done
# Every function of the installed header has its link to the library's page,
# and the page's DESCRIPTION tells what it does.
described=$(gzip -dc "$stage/share/man/man3/libgliffenpsf.3.gz" | sed -n '/^\.SH DESCRIPTION/,/^\.SH RETURN VALUE/p')
header_functions=$(grep -oE '\bpsf[a-z0-9_]*\(' "$stage/include/gliffen/psf.h" | tr -d '(' | sort -u)
[ -n "$header_functions" ] || fail "no functions found in the installed psf.h"
for name in $header_functions; do
    [ -L "$stage/share/man/man3/$name.3.gz" ] || fail "no man link $name(3)"
    grep -qw -- "$name" <<<"$described" || fail "libgliffenpsf(3) does not describe $name"
done

# A conversion with the staged gliffen, checked with the staged gliffen-dump.
printf '%s\n' '%PSF2' 'Version: 0' 'Flags: 1' 'Width: 8' 'Height: 2' 'Length: 1' '%' \
    'Unicode: [00000041];' 'Bitmap: #------# ########' >"$work/one.txt"
out=$(gliffen "$work/one.txt" "$work/one.psf" 2>&1) && fail "gliffen took an absolute name for an option"
[[ $out == "gliffen: Unknown option: "* ]] || fail "gliffen with an absolute name said '$out'"
gliffen -- "$work/one.txt" "$work/one.psf" || fail "gliffen -- with absolute names"
[ "$(wc -c <"$work/one.psf")" -eq 36 ] || fail "one.psf is not the 36-byte font"
if [ -x "$stage/bin/gliffen-dump" ]; then
    gliffen-dump "$work/one.psf" | grep -q '^Bitmap:' || fail "gliffen-dump of one.psf"
fi

# Completion: one file under each program's name, loaded by plain bash.
completions=$(find "$stage/share" -path '*bash-completion/completions' -type d)
for program in "${programs[@]}"; do
    [ -f "$completions/$program" ] || fail "no bash completion for $program"
done
completed=$(cd "$work" && bash -c 'source "$1"; COMP_WORDS=(gliffen --p); COMP_CWORD=1; _gliffen;
    echo "${COMPREPLY[*]}"' _ "$completions/gliffen")
[ "$completed" = "--psf1 --psf2" ] || fail "completion of gliffen --p gave '$completed'"
# File names are offered by the kind of file read or written at that place.
mkdir -p "$work/complete" && touch "$work/complete/"font.{psf,txt,bdf,hex,c,pf2}
while IFS='|' read -r function words expected; do
    completed=$(cd "$work/complete" && bash -c 'source "$1"; eval "COMP_WORDS=($3)"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "$2"; printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/gliffen" \
        "$function" "$words" | sort | xargs)
    [ "$completed" = "$expected" ] || fail "completion of $words gave '$completed', not '$expected'"
done <<'EOF'
_gliffen_dump|gliffen-dump font.psf ''|font.txt
_gliffen_dump|gliffen-dump --format hex ''|font.bdf font.hex font.psf font.txt
_gliffen_dump|gliffen-dump --format bdf font.psf ''|font.bdf
_gliffen_dump|gliffen-dump --format c --c-style linux font.psf ''|font.c
_gliffen_dump|gliffen-dump --format pf2 --name Boot font.psf ''|font.pf2
_gliffen_import|gliffen-import font.bdf ''|font.txt
_gliffen_import|gliffen-import --psf font.bdf ''|font.psf
_gliffen_install|gliffen-install ''|font.bdf font.hex font.psf font.txt
_gliffen_install|gliffen-install --undo ''|
EOF

# The library through pkg-config, shared and static.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs gliffenpsf) || fail "pkg-config gliffenpsf"
# shellcheck disable=SC2086
"$cxx" -std=c++17 "$consumer/consumer.cpp" $flags -o "$work/consumer_pc" &&
    LD_LIBRARY_PATH="$libdir" "$work/consumer_pc" || fail "consumer built with pkg-config"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -static-libstdc++ "$consumer/consumer.cpp" -I"$stage/include/gliffen" \
    "$libdir/libgliffenpsf.a" -o "$work/consumer_pc_static" && "$work/consumer_pc_static" ||
    fail "consumer built with the static library"
readelf -d "$libdir/libgliffenpsf.so" | grep -q 'SONAME.*libgliffenpsf\.so\.[0-9]' || fail "no soname"

# The library through find_package(gliffenpsf CONFIG).
if "$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_CXX_COMPILER="$cxx" \
       -DCMAKE_PREFIX_PATH="$stage" >"$work/cmake.log" 2>&1 &&
   "$cmake" --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
    "$work/cmake/consumer_shared" || fail "consumer_shared (find_package)"
    "$work/cmake/consumer_static" || fail "consumer_static (find_package)"
else
    cat "$work/cmake.log"
    fail "consumer built with find_package"
fi

[ "$failures" -eq 0 ] && echo "all installed pieces work" && exit 0
exit 1
