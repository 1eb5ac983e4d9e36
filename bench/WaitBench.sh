# The "wait" benchmark, sourced by scripts/bench (which sets OUT, BUILD,
# REPS, WAIT_S, KELVO_PID and the helpers winpath, now, ticks, median,
# minimum, maximum and cell_result): kelvo's CPU while it waits for a
# program that never appears, from /proc of its Linux process, against the
# time waited; the wineserver's CPU beside it. Needs the probe benchmark's
# probe.txt (one readiness probe's CPU) to explain its figure.
wait_bench() {
    W="$OUT/wait"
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
    s1=$(ticks "$SERVER"); t1=$(now)
    idle_server=$(awk -v a="$s0" -v b="$s1" -v c="$CLK" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%.3f", 100 * (b - a) / c / (t1 - t0) }')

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
        helpers=$(ps -eo comm= | grep -cx zbwait.exe || true)
        kill -0 "$KELVO_PID" 2>/dev/null || { echo "kelvo ended during the wait" >&2; return 1; }
        [ "$helpers" = 0 ] || { echo "the helper is still running" >&2; return 1; }
        wine "$BUILD/bin/zbench.exe" cancel 10000 </dev/null || { echo "no window to cancel" >&2; return 1; }
        for _ in $(seq 100); do kill -0 "$KELVO_PID" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$KELVO_PID" 2>/dev/null; then
            echo "kelvo did not end after Cancel" >&2
            return 1
        fi
        rc=0
        wait "$KELVO_PID" || rc=$?
        KELVO_PID=""
        [ "$rc" = 0 ] || { echo "kelvo ended with $rc after Cancel" >&2; return 1; }
        awk -v k0="$k0" -v k1="$k1" -v s0="$s0" -v s1="$s1" -v c="$CLK" -v t0="$t0" -v t1="$t1" \
            'BEGIN { w = t1 - t0; printf "%.3f %.3f %.3f %.2f\n", 100 * (k1 - k0) / c / w, 100 * (s1 - s0) / c / w, w, (k1 - k0) / c }' \
            >>"$W/wait.txt"
        echo "  round $r: $(tail -n 1 "$W/wait.txt")"
    done
    kelvo_share=$(cut -d' ' -f1 "$W/wait.txt" | median)
    kelvo_lo=$(cut -d' ' -f1 "$W/wait.txt" | minimum)
    kelvo_hi=$(cut -d' ' -f1 "$W/wait.txt" | maximum)
    server_share=$(cut -d' ' -f2 "$W/wait.txt" | median)
    kelvo_cpu_s=$(cut -d' ' -f4 "$W/wait.txt" | median)
    read -r probe_cpu probe_wall <"$OUT/probe/probe.txt"
    # One probe's CPU at the rate kelvo probes: every 100 ms plus the probe itself.
    expected=$(awk -v c="$probe_cpu" -v w="$probe_wall" 'BEGIN { printf "%.2f", 100 * c / (100 + w) }')
    {
        echo "| CPU of kelvo's readiness wait, ${WAIT_S} s for a program that never appears | kelvo $(awk -v s="$kelvo_share" 'BEGIN { printf "%.2f%%", s }') of one core (${kelvo_cpu_s} s of CPU) | ${WAIT_S} s of time | **$(awk -v s="$kelvo_share" 'BEGIN { printf "%.4f", s / 100 }')** ($(awk -v a="$kelvo_lo" -v b="$kelvo_hi" 'BEGIN { printf "%.4f to %.4f", a / 100, b / 100 }')) | under 0.02 | $(cell_result "$(awk -v s="$kelvo_share" 'BEGIN { print s / 100 }')" 0.02 1) | \`wait\` |"
        echo "| wineserver's CPU over the same interval | $(awk -v s="$server_share" 'BEGIN { printf "%.2f%%", s }') of one core | $(awk -v s="$idle_server" 'BEGIN { printf "%.2f%%", s }') when idle, ${WAIT_S} s without kelvo | | (reported) | | \`wait\` |"
    } >"$W/figures.md"
    : >"$W/gaps.md"
    if awk -v s="$kelvo_share" 'BEGIN { exit !(s >= 2) }'; then
        echo "- **CPU while waiting**: $(awk -v s="$kelvo_share" 'BEGIN { printf "%.2f%%", s }') of a core, $(awk -v s="$kelvo_share" 'BEGIN { printf "%.2f", s - 2 }') points over the target. kelvo probes every 100 ms, and one probe (FindRunningProcess) costs ${probe_cpu} ms of CPU in kelvo's own process (the in-process table), which alone gives ${expected}% of a core. The wineserver adds $(awk -v a="$server_share" -v b="$idle_server" 'BEGIN { printf "%.2f", a - b }') points over its idle share." >"$W/gaps.md"
    fi
    : >"$W/details.md"
    rm -f "$W/zbwait.exe" "$W/wait.lst"
}
