# The "wait" benchmark, a shell part of scripts/bench named by its row of the
# driver's table (scripts/bench sets OUT, BUILD, REPS, KELVO_PID and the
# helpers size, target, winpath, now, ticks, median, minimum, maximum and
# cell_result): kelvo's CPU while it waits for a program that never appears,
# from /proc of its Linux process, against the time waited; the wineserver's
# CPU beside it. The probe benchmark, which runs with it, leaves probe.txt
# (one readiness probe's CPU) to explain its figure.
share() { awk -v a="$1" -v b="$2" -v c="$CLK" -v t0="$3" -v t1="$4" 'BEGIN { printf "%.3f", 100 * (b - a) / c / (t1 - t0) }'; }
pct() { awk -v s="$1" 'BEGIN { printf "%.2f%%", s }'; }

wait_bench() {
    echo "== CPU while waiting for a program that never appears"
    W="$OUT/wait"
    [ -s "$OUT/probe/probe.txt" ] || { echo "the probe benchmark left no probe.txt" >&2; return 1; }
    WAIT_S=$(size "wait seconds")
    # The target, a share of one core: under it, not at it.
    bound=$(target wait CPU)
    # The wineserver of this prefix: it works in a folder named after the
    # prefix's device and inode.
    key=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    SERVER=""
    for pid in $(ps -eo pid=,comm= | awk '$2 ~ /^wineserver/ { print $1 }'); do
        case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$key") SERVER=$pid ;; esac
    done
    [ -n "$SERVER" ] || { echo "no wineserver found for $WINEPREFIX" >&2; return 1; }
    CLK=$(getconf CLK_TCK)
    # A helper that ends at once, under an image name nothing else runs: the
    # readiness wait looks for that name every 100 ms and never finds it.
    cp "$BUILD/bin/zhelper.exe" "$W/zbwait.exe"
    printf 'C:\\bench\\never-opened.txt\r\n' >"$W/wait.lst"

    s0=$(ticks "$SERVER"); t0=$(now)
    sleep "$WAIT_S"
    idle_server=$(share "$s0" "$(ticks "$SERVER")" "$t0" "$(now)")
    : >"$W/wait.txt"
    for r in $(seq "$REPS"); do
        ZHELPER_MODE=exit wine "$BUILD/bin/kelvo.exe" /F:0 "/X:$(winpath "$W/zbwait.exe")" \
            "/L:$(winpath "$W/wait.lst")" </dev/null &
        KELVO_PID=$!
        sleep 1
        k0=$(ticks "$KELVO_PID"); s0=$(ticks "$SERVER"); t0=$(now)
        sleep "$WAIT_S"
        k1=$(ticks "$KELVO_PID"); s1=$(ticks "$SERVER"); t1=$(now)
        # kelvo must still be waiting, and the helper long gone.
        kill -0 "$KELVO_PID" 2>/dev/null || { echo "kelvo ended during the wait" >&2; return 1; }
        ! ps -eo comm= | grep -qx zbwait.exe || { echo "the helper is still running" >&2; return 1; }
        wine "$BUILD/bin/zbench.exe" cancel 10000 </dev/null || { echo "no window to cancel" >&2; return 1; }
        for _ in $(seq 100); do kill -0 "$KELVO_PID" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$KELVO_PID" 2>/dev/null && { echo "kelvo did not end after Cancel" >&2; return 1; }
        rc=0
        wait "$KELVO_PID" || rc=$?
        KELVO_PID=""
        [ "$rc" = 0 ] || { echo "kelvo ended with $rc after Cancel" >&2; return 1; }
        echo "$(share "$k0" "$k1" "$t0" "$t1") $(share "$s0" "$s1" "$t0" "$t1") $(awk -v a="$k0" -v b="$k1" -v c="$CLK" 'BEGIN { printf "%.2f", (b - a) / c }')" >>"$W/wait.txt"
        echo "  round $r: $(tail -n 1 "$W/wait.txt")"
    done
    kelvo=$(cut -d' ' -f1 "$W/wait.txt" | median)
    lo=$(cut -d' ' -f1 "$W/wait.txt" | minimum)
    hi=$(cut -d' ' -f1 "$W/wait.txt" | maximum)
    server=$(cut -d' ' -f2 "$W/wait.txt" | median)
    read -r probe_cpu probe_wall <"$OUT/probe/probe.txt"
    {
        echo "| CPU of kelvo's readiness wait, ${WAIT_S} s for a program that never appears | kelvo $(pct "$kelvo") of one core ($(cut -d' ' -f3 "$W/wait.txt" | median) s of CPU) | ${WAIT_S} s of time | **$(awk -v s="$kelvo" 'BEGIN { printf "%.4f", s / 100 }')** ($(awk -v a="$lo" -v b="$hi" 'BEGIN { printf "%.4f to %.4f", a / 100, b / 100 }')) | under $bound | $(cell_result "$(awk -v s="$kelvo" 'BEGIN { print s / 100 }')" "$bound" 1) | \`wait\` |"
        echo "| wineserver's CPU over the same interval | $(pct "$server") of one core | $(pct "$idle_server") when idle, ${WAIT_S} s without kelvo | | (reported) | | \`wait\` |"
    } >"$W/figures.md"
    : >"$W/gaps.md"
    # One probe's CPU at the rate kelvo probes: every 100 ms plus the probe itself.
    if awk -v s="$kelvo" -v b="$bound" 'BEGIN { exit !(s >= 100 * b) }'; then
        echo "- **CPU while waiting**: $(pct "$kelvo") of a core, $(awk -v s="$kelvo" -v b="$bound" 'BEGIN { printf "%.2f", s - 100 * b }') points over the target. kelvo probes every 100 ms, and one probe (FindRunningProcess) costs ${probe_cpu} ms of CPU in kelvo's own process (the in-process table), which alone gives $(awk -v c="$probe_cpu" -v w="$probe_wall" 'BEGIN { printf "%.2f", 100 * c / (100 + w) }')% of a core. The wineserver adds $(awk -v a="$server" -v b="$idle_server" 'BEGIN { printf "%.2f", a - b }') points over its idle share." >"$W/gaps.md"
    fi
    : >"$W/details.md"
    rm -f "$W/zbwait.exe" "$W/wait.lst"
}
