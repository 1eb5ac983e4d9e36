#!/bin/sh
# scripts/wine-env.sh sourced from outside the project: from bash in another
# folder it finds the project by its own path and puts the prefix in the
# project's build folder; from a POSIX sh whose script is not in scripts/
# it fails with a message instead of guessing; and it never removes a
# folder that is not the project's own build prefix.
#
#   WineEnvTest.sh <project folder>
set -u

ROOT=$(cd "$1" && pwd)
ENV_SCRIPT="$ROOT/scripts/wine-env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-env.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }
unset ZEMBRA_BUILD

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

if [ "$faults" -gt 0 ]; then exit 1; fi
echo "wine-env.sh finds the project from its own path and guards its prefix: all checks passed"
