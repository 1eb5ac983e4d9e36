# The "exe" benchmark, sourced by scripts/bench (which sets OUT, BUILD and
# the helper cell_result): the size of kelvo.exe stripped once more, against
# 64 KiB, and the DLLs it imports, against those that come with Windows.
exe_bench() {
    X="$OUT/exe"
    EXE="$BUILD/bin/kelvo.exe"
    cp "$EXE" "$X/kelvo-stripped.exe"
    i686-w64-mingw32-strip "$X/kelvo-stripped.exe"
    size=$(stat -c %s "$X/kelvo-stripped.exe")
    built_size=$(stat -c %s "$EXE")
    dlls=$(i686-w64-mingw32-objdump -p "$EXE" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ' | sed 's/ $//')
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
    {
        echo "| kelvo.exe, stripped | $size bytes (as built: $built_size) | 65536 bytes (64 KiB) | **$(awk -v s="$size" 'BEGIN { printf "%.3f", s / 65536 }')** | 1 or less | $(cell_result "$size" 65536 0) | \`exe\` |"
        echo "| DLLs kelvo.exe imports | $dlls | | | system DLLs only | $dll_result | \`exe\` |"
    } >"$X/figures.md"
    : >"$X/gaps.md"
    : >"$X/details.md"
    rm -f "$X/kelvo-stripped.exe"
}
