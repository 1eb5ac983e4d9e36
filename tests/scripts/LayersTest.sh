#!/bin/sh
# scripts/layers on the project's own sources, which keep to their layers,
# and on a copy of them with one include planted at a time: each include
# from a layer above (or from tests/ or bench/, which are above every
# layer) fails the check, naming the file and line; one from below passes.
#
#   LayersTest.sh <project folder>
set -u

ROOT=$(cd "$1" && pwd)
. "$ROOT/scripts/builds.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-layers.XXXXXX")
zembra_traps 'rm -rf "$WORK"'
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }

out=$(sh "$ROOT/scripts/layers" "$ROOT" 2>&1) || fail "the project's own sources: $out"

cp -R "$ROOT/app" "$ROOT/VXLib" "$ROOT/runtime" "$ROOT/resources" "$WORK/"
mkdir -p "$WORK/tests/support" "$WORK/bench"

# file|planted include|the fault reported, or "pass"
while IFS='|' read -r file include expect; do
    [ -n "$file" ] || continue
    cp "$WORK/$file" "$WORK/saved"
    echo "$include" >>"$WORK/$file"
    line=$(wc -l <"$WORK/$file" | tr -d ' ')
    out=$(sh "$ROOT/scripts/layers" "$WORK" 2>&1)
    code=$?
    if [ "$expect" = pass ]; then
        [ "$code" = 0 ] || fail "$file with $include: refused ($out)"
    else
        [ "$code" = 1 ] && echo "$out" | grep -qxF "$file:$line: includes $expect" ||
            fail "$file with $include: exit $code, not the fault [$file:$line: includes $expect] ($out)"
    fi
    mv "$WORK/saved" "$WORK/$file"
done <<'CASES'
runtime/Args.cpp|#include "VXLib/vxStrings.h"|VXLib/vxStrings.h: runtime/ may include from runtime/ only
runtime/Memory.h|#include "app/kelvo.h"|app/kelvo.h: runtime/ may include from runtime/ only
runtime/Memory.cpp|#include "../VXLib/vxGlobal.h"|VXLib/vxGlobal.h: runtime/ may include from runtime/ only
runtime/System.cpp|#include "resources/resource.h"|resources/resource.h: runtime/ may include from runtime/ only
VXLib/vxGlobal.cpp|  #  include <app/Zuv_Utils.h>|app/Zuv_Utils.h: VXLib/ may include from runtime/ VXLib/ only
app/kelvo.h|#include "tests/support/TestSupport.h"|tests/support/TestSupport.h: app/ may include from runtime/ VXLib/ app/ resources/ only
app/ProgressWnd.cpp|#include "bench/Bench.h"|bench/Bench.h: app/ may include from runtime/ VXLib/ app/ resources/ only
resources/kelvo.rc|#include "app/kelvo.h"|app/kelvo.h: resources/ may include from resources/ only
VXLib/vxLists.cpp|#include "runtime/Owners.h"|pass
app/kelvo.cpp|#include "resources/resource.h"|pass
runtime/Args.cpp|#include "CharRules.h"|pass
runtime/Args.cpp|#include <windows.h>|pass
CASES

if [ "$faults" -gt 0 ]; then exit 1; fi
echo "scripts/layers passes the project and fails every include from above: all checks passed"
