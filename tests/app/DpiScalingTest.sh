#!/bin/sh
# The progress window at 96, 144 and 192 DPI: its size grows with the DPI,
# every control lies inside its client area, and the buttons, the count
# and the text field have room for their text in the dialog font at that
# DPI; the same for the window as the end-of-run report, which opens
# taller for a long report (its field with a scroll bar), follows a resize
# with its controls and never gets smaller than the window of the run.
#
#   scripts/wine-run --build <build folder> sh DpiScalingTest.sh <bin folder>
#
# The DPI is a setting of the whole prefix that a process reads only from a
# fresh wineserver, so each DPI gets a copy of the template prefix that
# scripts/wine-env.sh made with the test prefix ($ZEMBRA_TEMPLATE_PREFIX,
# which nothing runs in) in a temporary folder, with a wineserver of its
# own; the shared test prefix and the tests running in it are left alone.
# zdialogmeter measures the window of a real list run there. Wine's
# variables and the display are the environment's that scripts/wine-run
# (or scripts/test) entered.
set -eu
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/builds.sh"
. "$(cd "$(dirname "$0")/../support" && pwd)/copy-prefix.sh"

BIN=$1
SOURCE_PREFIX=${ZEMBRA_TEMPLATE_PREFIX:?the template prefix of scripts/wine-env.sh}
[ -f "$SOURCE_PREFIX/system.reg" ] || { echo "no Wine prefix at $SOURCE_PREFIX" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: the window is not really created without one" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zembra-dpi.XXXXXX")
STARTED=""
cleanup() {
    for prefix in $STARTED; do
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    done
    rm -rf "$WORK"
}
zembra_traps cleanup

# Measures the window at DPI $1 into $WORK/dpi-$1.txt.
measure() {
    prefix="$WORK/prefix-$1"
    copy_prefix "$SOURCE_PREFIX" "$prefix"
    STARTED="$STARTED $prefix"
    (
        export WINEPREFIX="$prefix"
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
            >/dev/null 2>&1 </dev/null
        # The setting takes effect with the next wineserver.
        wineserver -k >/dev/null 2>&1 || true
        wineserver -p >/dev/null 2>&1 </dev/null
        wine "$BIN/zdialogmeter.exe" "$(winepath -w "$WORK/dpi-$1.txt")" </dev/null
        wineserver -k >/dev/null 2>&1 || true
    )
}

for dpi in 96 144 192; do
    if ! measure "$dpi" || [ ! -s "$WORK/dpi-$dpi.txt" ]; then
        echo "FAIL: the window could not be measured at $dpi DPI" >&2
        exit 1
    fi
    echo "== $dpi DPI"
    cat "$WORK/dpi-$dpi.txt"
done

# Judges the three measurements; prints one line per fault.
awk '
    FNR == 1 { dpi = FILENAME; sub(/.*dpi-/, "", dpi); sub(/\.txt$/, "", dpi); dpis[++n] = dpi }
    $1 == "meter_aware" { aware[dpi] = $2 }
    $1 == "screen_dpi" { screen[dpi] = $2 }
    $1 == "window_dpi" { wdpi[dpi] = $2 }
    $1 == "client" { cw[dpi] = $2; ch[dpi] = $3 }
    $1 == "font_height" { fh[dpi] = $2 }
    $1 == "count_sample" { cs[dpi] = $2 }
    $1 == "font" { font[dpi] = fontname() }
    $1 == "control" {
        key = dpi " " $2; ids[key] = 1
        left[key] = $3; top[key] = $4; right[key] = $5; bottom[key] = $6
        iw[key] = $7; ih[key] = $8; tw[key] = $9; th[key] = $10
    }
    $1 == "work_height" { work[dpi] = $2 }
    $1 == "report_client" { rcw[dpi] = $2; rch[dpi] = $3 }
    $1 == "report_control" {
        key = dpi " " $2; rids[key] = 1
        rleft[key] = $3; rtop[key] = $4; rright[key] = $5; rbottom[key] = $6
        riw[key] = $7; rih[key] = $8; rtw[key] = $9; rth[key] = $10
    }
    $1 == "report_scrollbar" { rbar[dpi] = $2; rbarw[dpi] = $3 }
    $1 == "resized_client" { zcw[dpi] = $2; zch[dpi] = $3 }
    $1 == "resized_control" {
        key = dpi " " $2; zids[key] = 1
        zleft[key] = $3; ztop[key] = $4; zright[key] = $5; zbottom[key] = $6
    }
    $1 == "shrunk_client" { scw[dpi] = $2; sch[dpi] = $3 }
    # "Tahoma, weight 400" from a line "font <weight> <name>".
    function fontname(   name) { name = $0; sub(/^[^ ]+ [^ ]+ /, "", name); return name ", weight " $2 }
    function fail(text) { print "FAIL at " d " DPI: " text; faults++ }
    # A size that is off names the dialog font: another face or weight than
    # the usual lays the dialog out otherwise.
    function fail_size(text) { fail(text " (the dialog font MS Shell Dlg 8 is " font[d] " here)") }
    function near(ratio, want) { return ratio >= want * 0.9 && ratio <= want * 1.1 }
    END {
        names[1000] = "Skip"; names[1002] = "Cancel"; names[111] = "text field"; names[2000] = "bar"
        names[2001] = "count"
        for (i = 1; i <= n; i++) {
            d = dpis[i]
            # A reader that is not DPI-aware itself may be shown scaled rectangles.
            if (aware[d] != 1) fail("zdialogmeter could not make itself DPI-aware")
            if (screen[d] != d) fail("the screen reports " screen[d] " DPI")
            if (wdpi[d] != 0 && wdpi[d] != d) fail("the dialog reports " wdpi[d] " DPI")
            if (d != 96) {
                if (!near(cw[d] / cw[96], d / 96) || !near(ch[d] / ch[96], d / 96))
                    fail_size(sprintf("client %dx%d is %.2f x %.2f times the %dx%d at 96 DPI, not about %.2f",
                                 cw[d], ch[d], cw[d] / cw[96], ch[d] / ch[96], cw[96], ch[96], d / 96))
            }
            # A dialog unit is an eighth of the dialog font height: 66 units
            # high is the text font of this DPI, not of another.
            want = 66 * fh[d] / 8
            if (ch[d] < want - 2 || ch[d] > want + 2)
                fail_size(sprintf("client height %d is not 66 dialog units of a %d-pixel font (%d)", ch[d], fh[d], want))
            for (id in names) {
                key = d " " id
                if (!(key in ids)) { fail("no " names[id]); continue }
                if (left[key] < 0 || top[key] < 0 || right[key] > cw[d] || bottom[key] > ch[d])
                    fail_size(sprintf("%s (%d,%d)-(%d,%d) is not inside the client area %dx%d", names[id],
                                 left[key], top[key], right[key], bottom[key], cw[d], ch[d]))
                if (right[key] - left[key] <= 0 || bottom[key] - top[key] <= 0)
                    fail(names[id] " is empty")
            }
            for (id = 1000; id <= 1002; id += 2) {
                key = d " " id
                # The text and the 3-D frame, two pixels on each side.
                if (ih[key] < th[key] + 4 || iw[key] < tw[key] + 4)
                    fail_size(sprintf("%s is %dx%d inside, its text %dx%d", names[id], iw[key], ih[key], tw[key], th[key]))
            }
            key = d " 2001"
            if (iw[key] < cs[d])
                fail_size(sprintf("the count is %d wide inside, \"88,888 of 88,888\" needs %d", iw[key], cs[d]))
            key = d " 111"
            # The field shows four lines of the entry.
            if (ih[key] < 4 * fh[d])
                fail_size(sprintf("the text field is %d high inside, four lines need %d", ih[key], 4 * fh[d]))
            if (iw[key] < tw[key])
                fail_size(sprintf("the text field is %d wide inside, the entry needs %d", iw[key], tw[key]))

            # The report: as wide as the window, taller for its 21 lines,
            # within the work area; the field with room for 15 of them and a
            # scroll bar; Close and Skip at the same distance from the right
            # and bottom edges, the bar from the bottom.
            if (rcw[d] != cw[d]) fail(sprintf("the report is %d wide, the window was %d", rcw[d], cw[d]))
            if (rch[d] <= ch[d]) fail(sprintf("the report of 21 lines is %d high, not taller than the window (%d)", rch[d], ch[d]))
            if (work[d] < rch[d]) fail(sprintf("the report is %d high, the work area %d", rch[d], work[d]))
            rnames[1002] = "Close"; rnames[111] = "report field"; rnames[1000] = "Skip"; rnames[2000] = "bar"
            rnames[2001] = "count"
            for (id in rnames) {
                key = d " " id
                if (!(key in rids)) { fail("no " rnames[id] " in the report"); continue }
                if (rleft[key] < 0 || rtop[key] < 0 || rright[key] > rcw[d] || rbottom[key] > rch[d])
                    fail_size(sprintf("%s (%d,%d)-(%d,%d) is not inside the client area %dx%d", rnames[id],
                                 rleft[key], rtop[key], rright[key], rbottom[key], rcw[d], rch[d]))
                # Each control keeps its distances from the edges it follows.
                if (rleft[key] != left[key] || rright[key] != right[key] || \
                    (id == 111 && rtop[key] != top[key]) || \
                    (id != 111 && rch[d] - rbottom[key] != ch[d] - bottom[key]))
                    fail(sprintf("%s (%d,%d)-(%d,%d) in the %dx%d report was (%d,%d)-(%d,%d) in the %dx%d window",
                                 rnames[id], rleft[key], rtop[key], rright[key], rbottom[key], rcw[d], rch[d],
                                 left[key], top[key], right[key], bottom[key], cw[d], ch[d]))
            }
            key = d " 1002"
            if (rih[key] < rth[key] + 4 || riw[key] < rtw[key] + 4)
                fail_size(sprintf("Close is %dx%d inside, its text %dx%d", riw[key], rih[key], rtw[key], rth[key]))
            key = d " 111"
            if (rbar[d] != 1) fail("the report field has no scroll bar")
            # The bar takes its width from the field.
            if (riw[key] > (rright[key] - rleft[key]) - rbarw[d])
                fail(sprintf("the report field is %d wide inside of %d: no room was made for a %d-pixel bar",
                             riw[key], rright[key] - rleft[key], rbarw[d]))
            if (rih[key] < 15 * fh[d] || rih[key] >= 16 * fh[d])
                fail_size(sprintf("the report field is %d high inside, not about 15 lines of %d", rih[key], fh[d]))

            # Resized bigger: the field grows by as much as the window, the
            # buttons move with the right and bottom edges, the bar stretches.
            if (zcw[d] <= rcw[d] || zch[d] <= rch[d])
                fail(sprintf("the report resized to %dx%d from %dx%d", zcw[d], zch[d], rcw[d], rch[d]))
            dx = zcw[d] - rcw[d]; dy = zch[d] - rch[d]
            for (id in rnames) {
                key = d " " id
                if (!(key in zids)) { fail("no " rnames[id] " in the resized report"); continue }
                wl = rleft[key]; wt = rtop[key] + dy; wr = rright[key] + dx; wb = rbottom[key] + dy
                if (id == 111) wt = rtop[key]
                if (id == 1000 || id == 1002 || id == 2001) wl = rleft[key] + dx
                if (zleft[key] != wl || ztop[key] != wt || zright[key] != wr || zbottom[key] != wb)
                    fail(sprintf("%s is (%d,%d)-(%d,%d) in the report resized by %d,%d, not (%d,%d)-(%d,%d)",
                                 rnames[id], zleft[key], ztop[key], zright[key], zbottom[key], dx, dy, wl, wt, wr, wb))
            }
            # Never smaller than the window was during the run.
            if (scw[d] != cw[d] || sch[d] != ch[d])
                fail(sprintf("the report shrunk to %dx%d, below the %dx%d of the window", scw[d], sch[d], cw[d], ch[d]))
        }
        if (n != 3) { print "FAIL: " n " measurements instead of 3"; faults++ }
        if (faults) exit 1
        print "the progress window scales with the DPI: all checks passed"
    }
' "$WORK/dpi-96.txt" "$WORK/dpi-144.txt" "$WORK/dpi-192.txt"
