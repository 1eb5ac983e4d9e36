#!/bin/sh
# scripts/wine-env.sh sourced from outside the project: from bash in another
# folder it finds the project by its own path and puts the prefix in the
# project's build folder; from a POSIX sh whose script is not in scripts/
# it fails with a message instead of guessing; and it never removes a
# folder that is not the project's own build prefix. Its start, with Wine
# and Xvfb stood in for by small scripts: the prefix kind follows the build,
# a prefix of the other kind is made again, and a failed step says which.
#
#   WineEnvTest.sh <project folder>
set -u

ROOT=$(cd "$1" && pwd)
. "$ROOT/scripts/builds.sh"
ENV_SCRIPT="$ROOT/scripts/wine-env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-env.XXXXXX")
zembra_traps 'rm -rf "$WORK"'
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }
unset ZEMBRA_BUILD
# The mark of a finished set-up, as the script names it.
READY_MARK=$(bash -c '. "$1" && echo "$READY_MARK"' sh "$ENV_SCRIPT")
case $READY_MARK in .zembra-ready-*) ;; *) echo "FAIL: no ready mark in $ENV_SCRIPT [$READY_MARK]"; exit 1 ;; esac

# From bash in another folder, sourced as an interactive user would.
got=$(cd "$WORK" && bash -c '. "$1" && echo "$WINEPREFIX"' sh "$ENV_SCRIPT" 2>"$WORK/err")
[ "$got" = "$ROOT/build/wineprefix" ] ||
    fail "bash from $WORK: prefix [$got], not $ROOT/build/wineprefix ($(cat "$WORK/err"))"

# Sourced through a relative path from the project's parent folder.
got=$(cd "$ROOT/.." && bash -c '. "$1" && echo "$WINEPREFIX"' sh "${ROOT##*/}/scripts/wine-env.sh" 2>/dev/null)
[ "$got" = "$ROOT/build/wineprefix" ] || fail "bash, relative path: prefix [$got]"

# ZEMBRA_BUILD still names another build folder.
got=$(cd "$WORK" && ZEMBRA_BUILD="$WORK/other" bash -c '. "$1" && echo "$WINEPREFIX"' sh "$ENV_SCRIPT" 2>/dev/null)
[ "$got" = "$WORK/other/wineprefix" ] || fail "ZEMBRA_BUILD: prefix [$got]"

# A POSIX sh script outside scripts/ cannot name the file it sources: the
# script fails clearly rather than take the caller's folder for the project.
cat >"$WORK/caller.sh" <<CALLER
. "$ENV_SCRIPT" || { echo "refused"; exit 3; }
echo "prefix \$WINEPREFIX"
CALLER
got=$(cd "$WORK" && sh "$WORK/caller.sh" 2>"$WORK/err")
code=$?
[ "$code" = 3 ] && [ "$got" = refused ] || fail "sh caller outside scripts/: exit $code, [$got]"
grep -q 'cannot find the project' "$WORK/err" || fail "sh caller outside scripts/: no message ($(cat "$WORK/err"))"

# The guard: a foreign folder in WINEPREFIX is refused and left whole; the
# project's own prefix path is accepted.
mkdir -p "$WORK/foreign/wineprefix"
echo keep >"$WORK/foreign/wineprefix/file"
out=$(cd "$WORK" && WP="$WORK/foreign/wineprefix" bash -c '
    . "$1" || exit 9
    WINEPREFIX=$WP
    if wine_env_reset_prefix; then echo removed; else echo refused; fi
    if wine_env_own_prefix "$BUILD/wineprefix"; then echo own; fi
    if wine_env_own_prefix "/build/wineprefix"; then echo outside; fi
    if wine_env_own_prefix ""; then echo empty; fi' sh "$ENV_SCRIPT" 2>"$WORK/err")
[ "$(echo "$out" | head -1)" = refused ] || fail "guard: a foreign prefix was not refused ($out)"
[ -f "$WORK/foreign/wineprefix/file" ] || fail "guard: the foreign folder was removed"
grep -q 'will not remove' "$WORK/err" || fail "guard: no message for the refusal"
echo "$out" | grep -qx own || fail "guard: the project's own prefix was refused"
echo "$out" | grep -qx outside && fail "guard: /build/wineprefix taken for the project's prefix"
echo "$out" | grep -qx empty && fail "guard: an empty prefix name was accepted"

# The project's own prefix path holding something that is no Wine prefix
# is refused too.
mkdir -p "$WORK/b/wineprefix"
echo keep >"$WORK/b/wineprefix/notes.txt"
out=$(cd "$WORK" && ZEMBRA_BUILD="$WORK/b" bash -c '
    . "$1" || exit 9
    if wine_env_reset_prefix; then echo removed; else echo refused; fi' sh "$ENV_SCRIPT" 2>/dev/null)
[ "$out" = refused ] && [ -f "$WORK/b/wineprefix/notes.txt" ] ||
    fail "guard: a build prefix folder that is no Wine prefix was removed ($out)"

# A Wine prefix that this script did not make (ZEMBRA_BUILD may name any
# folder) is refused; one with the script's stamp is its own.
mkdir -p "$WORK/c/wineprefix/drive_c"
echo keep >"$WORK/c/wineprefix/system.reg"
out=$(cd "$WORK" && ZEMBRA_BUILD="$WORK/c" bash -c '
    . "$1" || exit 9
    if wine_env_reset_prefix; then echo removed; else echo refused; fi
    touch "$BUILD/wineprefix/.zembra-prefix"
    if wine_env_reset_prefix; then echo removed; else echo refused; fi' sh "$ENV_SCRIPT" 2>/dev/null)
[ "$(echo "$out" | head -1)" = refused ] ||
    fail "guard: a Wine prefix that the script did not make was removed ($out)"
[ "$(echo "$out" | tail -1)" = removed ] && [ ! -e "$WORK/c/wineprefix" ] ||
    fail "guard: the script's own stamped prefix was not removed ($out)"

# A POSIX sh script in the project that was started by a path relative to
# another folder, and went to the project's folder first, finds it there.
mkdir -p "$WORK/elsewhere"
out=$(cd "$WORK/elsewhere" && sh -c 'cd "$1" && . scripts/wine-env.sh && echo "$ROOT"' \
    ../relative/scripts/test "$ROOT" 2>/dev/null)
[ "$out" = "$ROOT" ] || fail "sh caller in the project's folder: ROOT [$out]"

# Stand-ins for Wine's programs, Xvfb and xdotool, which log how they were
# called; STUB_FAIL names the one that fails (wineboot, wineserver-p, Xvfb),
# and STUB_SERVER=1 makes a wineserver of the prefix run already. An X
# server answers on :42 always, and on :57 while the stand-in Xvfb runs.
mkdir -p "$WORK/stubs"
for tool in wine wineboot wineserver Xvfb xdotool; do
    cat >"$WORK/stubs/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >>"$WORK/calls"
case "$tool \$1" in
    "wineserver -k0") [ "\${STUB_SERVER:-}" = 1 ] ;;
    "wineserver -p") [ "\${STUB_FAIL:-}" != wineserver-p ] ;;
    "wineboot "*) [ "\${STUB_FAIL:-}" != wineboot ] || { echo "wineboot: stand-in failure" >&2; exit 1; } ;;
    "Xvfb "*)
        [ "\${STUB_FAIL:-}" != Xvfb ] || exit 1
        : >"$WORK/xvfb-57"
        trap 'rm -f "$WORK/xvfb-57"; kill \$! 2>/dev/null; exit 0' TERM
        echo 57 >&3
        exec 3>&-
        sleep 30 &
        wait \$! ;;
    "xdotool "*) [ "\$DISPLAY" = :42 ] || { [ "\$DISPLAY" = :57 ] && [ -e "$WORK/xvfb-57" ]; } ;;
    *) exit 0 ;;
esac
STUB
    chmod +x "$WORK/stubs/$tool"
done

# start <build folder>: sources the script and starts the environment with
# the stand-ins; prints the start's exit code, WINEARCH and DISPLAY, then
# whether a wineserver was started, and stops again.
start() {
    : >"$WORK/calls"
    (cd "$WORK" && PATH="$WORK/stubs:$PATH" ZEMBRA_BUILD="$1" bash -c '
        . "$1" || exit 9
        wine_env_start; echo "start $? $WINEARCH $DISPLAY server:${SERVER_STARTED:-no}"
        wine_env_stop' sh "$ENV_SCRIPT" 2>"$WORK/err")
}
# A build folder as CMake leaves it, for 4- or 8-byte pointers.
configured() {
    mkdir -p "$1/CMakeFiles/3.25.1"
    echo "set(CMAKE_CXX_SIZEOF_DATA_PTR \"$2\")" >"$1/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
}
# A prefix that an earlier set-up made and marked ready, of kind $2.
ready_prefix() {
    mkdir -p "$1/wineprefix/drive_c" "$1/wineprefix-template"
    touch "$1/wineprefix/.zembra-prefix" "$1/wineprefix/$READY_MARK" "$1/wineprefix-template/.zembra-prefix"
    printf 'WINE REGISTRY Version 2\n#arch=%s\n' "$2" >"$1/wineprefix/system.reg"
}

# The kind follows the build: 8-byte pointers make a 64-bit prefix, 4-byte
# ones and a folder not configured yet a 32-bit one.
configured "$WORK/k64" 8
configured "$WORK/k32" 4
for case in "k64 win64" "k32 win32" "nothing win32"; do
    got=$(ZEMBRA_BUILD="$WORK/${case% *}" bash -c '. "$1" && wine_env_kind' sh "$ENV_SCRIPT" 2>/dev/null)
    [ "$got" = "${case#* }" ] || fail "kind of the build ${case% *}: [$got], not ${case#* }"
done

# A ready prefix of the build's kind is used as it is, on the given display.
configured "$WORK/same" 8
ready_prefix "$WORK/same" win64
out=$(DISPLAY=:42 STUB_FAIL=wineboot start "$WORK/same")
[ "$out" = "start 0 win64 :42 server:1" ] || fail "ready prefix: [$out] ($(cat "$WORK/err"))"
grep -q '^wineboot' "$WORK/calls" && fail "ready prefix: made again"
grep -q '^Xvfb' "$WORK/calls" && fail "ready prefix: an Xvfb started although DISPLAY was set"

# A ready 32-bit prefix for a 64-bit build is made again as a 64-bit one;
# when wineboot fails, the start says so and marks nothing ready.
configured "$WORK/other" 8
ready_prefix "$WORK/other" win32
out=$(DISPLAY=:42 STUB_FAIL=wineboot start "$WORK/other")
[ "${out%% *}" = start ] && [ "$(echo "$out" | cut -d' ' -f2)" != 0 ] ||
    fail "prefix of the other kind, wineboot failing: the start succeeded [$out]"
grep -q '^wineboot -i' "$WORK/calls" || fail "prefix of the other kind: not made again"
grep -q 'WINEARCH=win64\|win64 prefix' "$WORK/err" && grep -q 'wineboot could not make' "$WORK/err" ||
    fail "wineboot failing: no message ($(cat "$WORK/err"))"
[ ! -e "$WORK/other/wineprefix/$READY_MARK" ] && [ ! -e "$WORK/other/wineprefix-template" ] ||
    fail "wineboot failing: the prefix is still marked ready or has its old template"
out=$(DISPLAY=:42 start "$WORK/other")
[ "$out" = "start 0 win64 :42 server:1" ] && [ -e "$WORK/other/wineprefix/$READY_MARK" ] &&
    [ -d "$WORK/other/wineprefix-template" ] ||
    fail "prefix of the other kind, wineboot working: [$out] ($(cat "$WORK/err"))"

# A wineserver of the prefix that still runs is used and left running; one
# that cannot start fails the start with a message.
out=$(DISPLAY=:42 STUB_SERVER=1 start "$WORK/same")
[ "$out" = "start 0 win64 :42 server:no" ] && grep -q 'already running' "$WORK/err" ||
    fail "running wineserver: [$out] ($(cat "$WORK/err"))"
grep -q '^wineserver -k$' "$WORK/calls" && fail "running wineserver: it was ended at the stop"
out=$(DISPLAY=:42 STUB_FAIL=wineserver-p start "$WORK/same")
[ "$(echo "$out" | cut -d' ' -f2)" != 0 ] && grep -q 'could not start a wineserver' "$WORK/err" ||
    fail "wineserver failing: [$out] ($(cat "$WORK/err"))"

# With no DISPLAY, Xvfb picks the display (-displayfd); a failing Xvfb
# fails the start with a message.
out=$(unset DISPLAY; start "$WORK/same")
[ "$out" = "start 0 win64 :57 server:1" ] && grep -q '^Xvfb -displayfd' "$WORK/calls" ||
    fail "Xvfb display: [$out] ($(cat "$WORK/err"))"
out=$(unset DISPLAY; STUB_FAIL=Xvfb start "$WORK/same")
[ "$(echo "$out" | cut -d' ' -f2)" != 0 ] && grep -q 'Xvfb could not start' "$WORK/err" ||
    fail "Xvfb failing: [$out] ($(cat "$WORK/err"))"

# A display given from outside that no X server answers on fails the start
# (Wine would run every program without a window, and each would end with
# 0); one that answers is used and is still set after the stop.
out=$(DISPLAY=:43 start "$WORK/same")
[ "$(echo "$out" | cut -d' ' -f2)" != 0 ] && grep -q 'no X server answers on display :43' "$WORK/err" ||
    fail "display that does not answer: [$out] ($(cat "$WORK/err"))"
grep -q '^Xvfb' "$WORK/calls" && fail "display that does not answer: an Xvfb started"
out=$(cd "$WORK" && PATH="$WORK/stubs:$PATH" ZEMBRA_BUILD="$WORK/same" DISPLAY=:42 bash -c '
    . "$1" || exit 9
    wine_env_start; echo "start $? $DISPLAY"
    wine_env_stop; echo "stopped ${DISPLAY-none}"' sh "$ENV_SCRIPT" 2>"$WORK/err")
[ "$out" = "start 0 :42
stopped :42" ] || fail "display given from outside: [$out] ($(cat "$WORK/err"))"

# Two starts in one shell: the stop ends its Xvfb and gives back the
# display it found (none), so the second start makes an Xvfb again instead
# of taking the name of the one that is gone.
: >"$WORK/calls"
out=$(unset DISPLAY; cd "$WORK" && PATH="$WORK/stubs:$PATH" ZEMBRA_BUILD="$WORK/same" bash -c '
    . "$1" || exit 9
    wine_env_start; echo "start $? $DISPLAY"
    wine_env_stop; echo "stopped ${DISPLAY-none}"
    wine_env_start; echo "start $? $DISPLAY"
    wine_env_stop; echo "stopped ${DISPLAY-none}"' sh "$ENV_SCRIPT" 2>"$WORK/err")
[ "$out" = "start 0 :57
stopped none
start 0 :57
stopped none" ] && [ "$(grep -c '^Xvfb' "$WORK/calls")" = 2 ] ||
    fail "second start in one shell: [$out], $(grep -c '^Xvfb' "$WORK/calls") Xvfb starts ($(cat "$WORK/err"))"

# The scripts run Wine without address randomization (scripts/no-aslr.sh),
# and the tests inherit that: a 64-bit Wine start whose heap lands on Wine's
# shared page fails otherwise. A system that refuses the setting is let be.
if setarch "$(uname -m)" -R true 2>/dev/null && [ -n "${ZEMBRA_NO_ASLR:-}" ]; then
    personality=$(cat /proc/self/personality 2>/dev/null || echo 0)
    [ $((0x$personality & 0x40000)) -ne 0 ] ||
        fail "address randomization is on under the suite (personality $personality)"
fi

if [ "$faults" -gt 0 ]; then exit 1; fi
echo "wine-env.sh finds the project from its own path, guards its prefix and checks its start: all checks passed"
