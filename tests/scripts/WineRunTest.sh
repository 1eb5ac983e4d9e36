#!/bin/sh
# scripts/wine-run, the tests' emulator, with Wine and Xvfb stood in for by
# small scripts that log how they were called: inside the build's started
# environment it runs the program there and starts nothing; outside it the
# calls share one session of the build's own prefix and display, which ends
# when the ctest that used it has ended; a start that fails names the
# command to run instead. A script named ctest stands in for ctest, so that
# the session's end does not wait for the ctest running this test.
#
#   WineRunTest.sh <project folder>
set -u

ROOT=$(cd "$1" && pwd)
. "$ROOT/scripts/builds.sh"
RUN="$ROOT/scripts/wine-run"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-run.XXXXXX")
# A session left by a failed check ends with the folder.
zembra_traps 'rm -rf "$WORK"'
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }
unset ZEMBRA_BUILD WINEPREFIX DISPLAY
READY_MARK=$(bash -c '. "$1" && echo "$READY_MARK"' sh "$ROOT/scripts/wine-env.sh")

# The stand-ins. wine logs its arguments with DISPLAY and WINEPREFIX, waits
# STUB_SLEEP seconds for a program and exits with STUB_EXIT; Xvfb takes
# display 57 (STUB_FAIL=Xvfb: fails); STUB_SERVER=1 makes a wineserver of
# the prefix run already. xdotool finds an X server on :42 and :57. ctest runs its arguments, then stays until
# $WORK/ctest-end exists (or $WORK is gone).
mkdir -p "$WORK/stubs"
for tool in wine wineboot wineserver Xvfb xdotool; do
    cat >"$WORK/stubs/$tool" <<STUB
#!/bin/sh
case "$tool \$1" in
    "wine "*.exe) echo "wine \$* [\$DISPLAY \$WINEPREFIX]" >>"$WORK/calls"
        case "\$1" in *prog.exe) sleep "\${STUB_SLEEP:-0}"; exit "\${STUB_EXIT:-0}" ;; esac ;;
    "xdotool "*) [ "\$DISPLAY" = :42 ] || [ "\$DISPLAY" = :57 ]; exit ;;
    *) echo "$tool \$*" >>"$WORK/calls" ;;
esac
case "$tool \$1" in
    "wineserver -k0") [ "\${STUB_SERVER:-}" = 1 ] ;;
    "Xvfb "*) [ "\${STUB_FAIL:-}" != Xvfb ] || exit 1; echo \$\$ >"$WORK/xvfb.pid"; echo 57 >&3; exec 3>&- sleep 30 ;;
    *) exit 0 ;;
esac
STUB
    chmod +x "$WORK/stubs/$tool"
done
cat >"$WORK/stubs/ctest" <<STUB
#!/bin/sh
"\$@"
echo "exit \$?" >"$WORK/ctest-ran"
while [ ! -f "$WORK/ctest-end" ] && [ -d "$WORK" ]; do sleep 0.1; done
STUB
chmod +x "$WORK/stubs/ctest"
export PATH="$WORK/stubs:$PATH"

# A configured 32-bit build folder with a test program and a ready prefix.
B="$WORK/b"
mkdir -p "$B/bin" "$B/CMakeFiles/3.25.1" "$B/wineprefix/drive_c" "$B/wineprefix-template"
: >"$B/CMakeCache.txt"
: >"$B/bin/prog.exe"
echo 'set(CMAKE_CXX_SIZEOF_DATA_PTR "4")' >"$B/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
touch "$B/wineprefix/.zembra-prefix" "$B/wineprefix/$READY_MARK" "$B/wineprefix-template/.zembra-prefix"
printf 'WINE REGISTRY Version 2\n#arch=win32\n' >"$B/wineprefix/system.reg"

# Waits up to 20 s for the shell test $1 to hold; false if it never does.
within() {
    for _ in $(seq 200); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}
session_gone() { [ ! -f "$B/wine-session/ready" ] && ! kill -0 "$(cat "$B/wine-session/pid")" 2>/dev/null; }

# Inside the started environment: the program runs there with its exit
# code, and nothing is started.
: >"$WORK/calls"
DISPLAY=:42 WINEPREFIX="$B/wineprefix" STUB_SERVER=1 STUB_EXIT=7 "$RUN" "$B/bin/prog.exe" a "b c" 2>"$WORK/err"
code=$?
[ "$code" = 7 ] || fail "inside the environment: exit $code, not the program's 7 ($(cat "$WORK/err"))"
grep -qxF "wine $B/bin/prog.exe a b c [:42 $B/wineprefix]" "$WORK/calls" ||
    fail "inside the environment: the program was not run there ($(cat "$WORK/calls"))"
grep -q '^Xvfb\|^wineserver -p' "$WORK/calls" && fail "inside the environment: a display or wineserver was started"
[ -e "$B/wine-session" ] && fail "inside the environment: a session was made"

# Outside it, from a ctest: two calls at once share one session on the
# build's own prefix and its Xvfb display, with a Linux command among them.
: >"$WORK/calls"
rm -f "$WORK/ctest-end" "$WORK/ctest-ran"
STUB_SLEEP=1 ctest sh -c '
    "$1" "$2/bin/prog.exe" one & first=$!
    "$1" "$2/bin/prog.exe" two & second=$!
    "$1" --build "$2" sh -c "echo \"\$DISPLAY|\$ZEMBRA_TEMPLATE_PREFIX|\$WINEDEBUG\"" >"$3/env"
    wait $first && wait $second' sh "$RUN" "$B" "$WORK" 2>"$WORK/err" &
within '[ -f "$WORK/ctest-ran" ]' || fail "session: the calls did not end"
[ "$(cat "$WORK/ctest-ran" 2>/dev/null)" = "exit 0" ] || fail "session: a call failed ($(cat "$WORK/err"))"
for n in one two; do
    grep -qxF "wine $B/bin/prog.exe $n [:57 $B/wineprefix]" "$WORK/calls" ||
        fail "session: call $n did not run on the session's display and prefix ($(cat "$WORK/calls"))"
done
[ "$(cat "$WORK/env" 2>/dev/null)" = ":57|$B/wineprefix-template|-all" ] ||
    fail "session: the Linux command saw [$(cat "$WORK/env" 2>/dev/null)]"
[ "$(grep -c '^Xvfb' "$WORK/calls")" = 1 ] && [ "$(grep -c '^wineserver -p' "$WORK/calls")" = 1 ] ||
    fail "session: not one display and one wineserver for the calls ($(cat "$WORK/calls"))"
# The calls have ended, their ctest has not: the session stays for its next.
sleep 2
[ -f "$B/wine-session/ready" ] || fail "session: ended before its ctest"
touch "$WORK/ctest-end"
within session_gone || fail "session: still running after its ctest ended"
grep -q '^wineserver -k$' "$WORK/calls" || fail "session: its wineserver was not ended"
kill -0 "$(cat "$WORK/xvfb.pid")" 2>/dev/null && fail "session: its Xvfb still runs"
wait

# A start that fails says so, names the command that runs the tests and
# runs no program.
: >"$WORK/calls"
rm -f "$WORK/ctest-end" "$WORK/ctest-ran"
STUB_FAIL=Xvfb ctest "$RUN" "$B/bin/prog.exe" x 2>"$WORK/err" &
within '[ -f "$WORK/ctest-ran" ]' || fail "failed start: the call did not end"
[ "$(cat "$WORK/ctest-ran" 2>/dev/null)" != "exit 0" ] || fail "failed start: the call succeeded"
grep -q 'could not be started' "$WORK/err" && grep -q 'scripts/test' "$WORK/err" ||
    fail "failed start: no message naming scripts/test ($(cat "$WORK/err"))"
grep -q 'prog.exe' "$WORK/calls" && fail "failed start: the program was run"
touch "$WORK/ctest-end"
wait

# A program in no build folder is refused.
mkdir -p "$WORK/loose"
: >"$WORK/loose/prog.exe"
"$RUN" "$WORK/loose/prog.exe" 2>"$WORK/err" && fail "no build folder: the call succeeded"
grep -q 'in no build folder' "$WORK/err" || fail "no build folder: no message ($(cat "$WORK/err"))"

if [ "$faults" -gt 0 ]; then exit 1; fi
echo "wine-run runs in the build's environment, shares and ends its session: all checks passed"
