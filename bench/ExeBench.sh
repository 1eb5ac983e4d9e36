# The "exe" benchmark, a shell part of scripts/bench named by its row of the
# driver's table (scripts/bench sets OUT, BUILD, BUILD_X64 and the helpers
# target and cell_result): the size of each kelvo.exe, 32-bit and 64-bit,
# stripped once more, against its target, and the DLLs it imports, against
# those that come with Windows (the row's other target).
exe_rows() { # <label> <exe> <tool prefix>
    label=$1
    EXE=$2
    limit=$(target exe size)
    cp "$EXE" "$X/kelvo-stripped.exe" && "$3-strip" "$X/kelvo-stripped.exe" || return 1
    size=$(stat -c %s "$X/kelvo-stripped.exe")
    built_size=$(stat -c %s "$EXE")
    dlls=$("$3-objdump" -p "$EXE" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ' | sed 's/ $//')
    [ -n "$dlls" ] || return 1
    # Anything but the DLLs of Windows would have to be shipped.
    foreign=""
    for d in $dlls; do
        case " $(target exe DLLs) " in
            *" $(printf '%s' "$d" | tr 'A-Z' 'a-z') "*) ;;
            *) foreign="$foreign $d" ;;
        esac
    done
    if [ -z "$foreign" ]; then dll_result="met"; else dll_result="not met:$foreign"; fi
    echo "| $label, stripped | $size bytes (as built: $built_size) | $limit bytes ($((limit / 1024)) KiB) | **$(awk -v s="$size" -v l="$limit" 'BEGIN { printf "%.3f", s / l }')** | 1 or less | $(cell_result "$size" "$limit" 0) | \`exe\` |"
    echo "| DLLs $label imports | $dlls | | | system DLLs only | $dll_result | \`exe\` |"
    rm -f "$X/kelvo-stripped.exe"
}

exe_bench() {
    echo "== the executable"
    X="$OUT/exe"
    exe_rows "kelvo.exe (x86)" "$BUILD/bin/kelvo.exe" i686-w64-mingw32 >"$X/figures.md" || return 1
    exe_rows "kelvo.exe (x64)" "$BUILD_X64/bin/kelvo.exe" x86_64-w64-mingw32 >>"$X/figures.md" || return 1
    : >"$X/gaps.md"
    : >"$X/details.md"
}
