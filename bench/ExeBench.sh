# The "exe" benchmark, sourced by scripts/bench (which sets OUT, BUILD,
# BUILD_X64 and the helper cell_result): the size of each kelvo.exe, 32-bit
# and 64-bit, stripped once more, against 64 KiB, and the DLLs it imports,
# against those that come with Windows.
exe_rows() { # <label> <exe> <tool prefix>
    label=$1
    EXE=$2
    cp "$EXE" "$X/kelvo-stripped.exe"
    "$3-strip" "$X/kelvo-stripped.exe"
    size=$(stat -c %s "$X/kelvo-stripped.exe")
    built_size=$(stat -c %s "$EXE")
    dlls=$("$3-objdump" -p "$EXE" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ' | sed 's/ $//')
    # DLLs that come with every Windows; anything else would have to be shipped.
    foreign=""
    for d in $dlls; do
        case "$(printf '%s' "$d" | tr 'A-Z' 'a-z')" in
            kernel32.dll | user32.dll | gdi32.dll | shell32.dll | advapi32.dll | comctl32.dll | \
            comdlg32.dll | ole32.dll | oleaut32.dll | shlwapi.dll | msvcrt.dll | version.dll | uxtheme.dll) ;;
            *) foreign="$foreign $d" ;;
        esac
    done
    if [ -z "$foreign" ]; then dll_result="met"; else dll_result="not met:$foreign"; fi
    echo "| $label, stripped | $size bytes (as built: $built_size) | 65536 bytes (64 KiB) | **$(awk -v s="$size" 'BEGIN { printf "%.3f", s / 65536 }')** | 1 or less | $(cell_result "$size" 65536 0) | \`exe\` |"
    echo "| DLLs $label imports | $dlls | | | system DLLs only | $dll_result | \`exe\` |"
    rm -f "$X/kelvo-stripped.exe"
}

exe_bench() {
    X="$OUT/exe"
    {
        exe_rows "kelvo.exe (x86)" "$BUILD/bin/kelvo.exe" i686-w64-mingw32
        exe_rows "kelvo.exe (x64)" "$BUILD_X64/bin/kelvo.exe" x86_64-w64-mingw32
    } >"$X/figures.md"
    : >"$X/gaps.md"
    : >"$X/details.md"
}
