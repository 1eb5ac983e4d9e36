#!/bin/sh
# Names with spacing modifier letters (U+02B1 to U+02F7) in a Wine prefix
# without the project's fonts, as a user's own prefix with Debian's Wine is:
# no Tahoma there, so the dialog font falls to the system's sans font, in
# which Wine 8's 64-bit text layout faults on such a letter after a blank, a
# backslash or a digit. The run shows each name and ends with 0.
#
#   scripts/wine-run --build <build folder> sh BareFontsTest.sh <bin folder>
#
# One copy of the template prefix of scripts/wine-env.sh, its fonts and the
# font replacements taken out, with a wineserver of its own; the shared test
# prefix is left alone.
set -eu
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/builds.sh"
. "$(cd "$(dirname "$0")/../support" && pwd)/copy-prefix.sh"

BIN=$1
SOURCE_PREFIX=${ZEMBRA_TEMPLATE_PREFIX:?the template prefix of scripts/wine-env.sh}
[ -f "$SOURCE_PREFIX/system.reg" ] || { echo "no Wine prefix at $SOURCE_PREFIX" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: the window is not really created without one" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-barefonts.XXXXXX")
export WINEPREFIX="$WORK/prefix"
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
zembra_traps cleanup

# The fonts are hard links of the template's: removing them leaves the
# template's own in place.
copy_prefix "$SOURCE_PREFIX" "$WINEPREFIX"
rm -f "$WINEPREFIX"/drive_c/windows/Fonts/*
wineserver -p >/dev/null 2>&1 </dev/null
wine reg delete 'HKCU\Software\Wine\Fonts\Replacements' /f >/dev/null 2>&1 </dev/null || true

faults=0
# Runs kelvo on the list file $2 (bytes given to printf) and checks that it
# ends with 0; $1 names the case. The one entry is started by the test
# helper, which ends at once, and shown during the pause after it.
run() {
    printf "$2" >"$WORK/list.lst"
    code=0
    wine "$BIN/kelvo.exe" /W /F:300 "/X:$(winepath -w "$BIN/zhelper.exe")" \
        "/L:$(winepath -w "$WORK/list.lst")" </dev/null >/dev/null 2>&1 || code=$?
    if [ "$code" -ne 0 ]; then
        echo "FAIL: $1: kelvo ended with $code"
        faults=$((faults + 1))
    else
        echo "ok: $1"
    fi
}

# Code page 1252: byte 98 is U+02DC, here after a backslash.
run "ANSI list, U+02DC after a backslash" 'C:\\Docs\\\230.txt\r\n'
# UTF-8: U+02B1 after a backslash, U+02B7 after a digit, U+02F7 after a blank.
run "UTF-8 list, U+02B1, U+02B7, U+02F7" '\357\273\277C:\\Docs\\\312\261\\1\312\267 \313\267.txt\r\n'

# The premise: the prefix has no font files of its own.
if [ -n "$(ls -A "$WINEPREFIX/drive_c/windows/Fonts")" ]; then
    echo "FAIL: the prefix has fonts: $(ls "$WINEPREFIX/drive_c/windows/Fonts" | head -3)"
    faults=$((faults + 1))
fi
[ "$faults" -eq 0 ] || exit 1
echo "names with spacing modifier letters show in a prefix without fonts: all checks passed"
