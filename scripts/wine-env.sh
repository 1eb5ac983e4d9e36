# Sourced by scripts/test and scripts/demo, or by hand from bash: a Wine
# prefix of the project's own under build/, an Xvfb display when none is
# given, and a persistent wineserver; wine_env_stop ends what
# wine_env_start started.

# The project is found from this file's own path: bash names it in
# BASH_SOURCE; a POSIX sh does not, but its $0 is then the sourcing script,
# which must stand in scripts/ (as scripts/test and scripts/demo do), or the
# caller has already gone to the project's folder (they cd there first, so
# a $0 given relative to another folder no longer leads anywhere).
if [ -n "${BASH_SOURCE:-}" ]; then
    ROOT=$(cd "$(dirname "$BASH_SOURCE")/.." 2>/dev/null && pwd) || ROOT=""
else
    ROOT=$(cd "$(dirname "$0")/.." 2>/dev/null && pwd) || ROOT=""
    if [ ! -f "$ROOT/scripts/wine-env.sh" ] && [ -f "$PWD/scripts/wine-env.sh" ]; then
        ROOT=$PWD
    fi
fi
if [ -z "$ROOT" ] || [ ! -f "$ROOT/scripts/wine-env.sh" ] || [ ! -f "$ROOT/CMakeLists.txt" ]; then
    echo "wine-env.sh: cannot find the project (source this file from bash, or from a script in the project's scripts/ folder)" >&2
    ROOT=""
    return 1
fi
# ZEMBRA_BUILD names another build folder (for several builds side by side);
# ZEMBRA_WINEARCH win64 makes its prefix a 64-bit one (win32 by default:
# with wine64 installed a new prefix is otherwise 64-bit).
BUILD="${ZEMBRA_BUILD:-$ROOT/build}"
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH="${ZEMBRA_WINEARCH:-win32}"
# Wine maps Windows names to Linux ones in the locale's character set: only a
# UTF-8 locale holds every name (under C or POSIX a Greek file name cannot be
# opened). C.UTF-8 is on every Debian machine.
export LC_ALL=C.UTF-8

XVFB_PID=""
SERVER_STARTED=""

# True when $1 is this project's own build prefix: the wineprefix folder of
# the build folder, and either not there yet, empty, or made by this script
# (its stamp, or the ready mark of an earlier set-up). ZEMBRA_BUILD may name
# any folder: a Wine prefix that someone else made there is never ours.
wine_env_own_prefix() {
    [ -n "$1" ] && [ "$1" = "$BUILD/wineprefix" ] || return 1
    [ ! -e "$1" ] || [ -f "$1/.zembra-prefix" ] ||
        [ -n "$(ls -A "$1" 2>/dev/null | grep '^\.zembra-ready-')" ] ||
        [ -z "$(ls -A "$1" 2>/dev/null)" ]
}

# Removes the prefix for a fresh start; refuses any folder that is not the
# project's own build prefix (WINEPREFIX may have been changed by hand).
wine_env_reset_prefix() {
    if ! wine_env_own_prefix "$WINEPREFIX"; then
        echo "wine-env.sh: will not remove $WINEPREFIX: not this project's build prefix ($BUILD/wineprefix)" >&2
        return 1
    fi
    rm -rf "$WINEPREFIX"
}

# Puts the fonts into the prefix in $WINEPREFIX (after wineboot, with its
# wineserver running or not); any prefix set-up can call it.
# Wine 8 does not look in the fonts-wine package's folder by itself: a prefix
# without these has no Marlett (the caption buttons show as letters) and no
# Tahoma (the dialog font of MS Shell Dlg).
# Names in Japanese and Chinese: the dialog's edit control draws through
# Uniscribe, which takes glyph indices from Tahoma alone and, for a Han or
# kana run that Tahoma lacks, falls back to the face "SimSun"; GDI's font
# linking (FontLink\SystemLink) is not used on that path, so a SystemLink
# value alone leaves boxes in the field. A font replacement that maps SimSun
# to Droid Sans Fallback (one .ttf with kana, kanji, hanzi and hangul) gives
# the glyphs. Emoji stay boxes: Uniscribe has no fallback face for
# characters beyond U+FFFF.
wine_env_add_fonts() {
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    for font in $(dpkg -L fonts-wine | grep '\.ttf$'); do
        cp "$font" "$fonts/"
    done
    for font in $(dpkg -L fonts-droid-fallback | grep 'DroidSansFallbackFull\.ttf$'); do
        cp "$font" "$fonts/"
    done
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ \
        /d 'Droid Sans Fallback' /f >/dev/null 2>&1
}

wine_env_start() {
    mkdir -p "$BUILD"
    if [ -z "${DISPLAY:-}" ]; then
        for n in 91 92 93 94 95 96 97 98 99; do
            [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
            Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
            XVFB_PID=$!
            export DISPLAY=":$n"
            break
        done
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
    fi
    if [ ! -f "$WINEPREFIX/.zembra-ready-4" ]; then
        wine_env_reset_prefix || return 1
        # The stamp comes first, so that a set-up cut short is still ours.
        mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/.zembra-prefix"
        wineboot -i >/dev/null 2>&1
        # No crash dialog, and no debugger that takes a fault over before the
        # program's own handler sees it (a Windows machine with no debugger).
        # Without a Debugger value Wine starts "winedbg --auto"; an empty one
        # cannot be started, so the fault filter leaves the fault to the program.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        # A 64-bit prefix has the value twice: 64-bit programs read the 64-bit
        # registry view, 32-bit ones (under WoW64) the 32-bit view.
        if [ "$WINEARCH" = win64 ]; then
            for view in /reg:64 /reg:32; do
                wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f $view >/dev/null 2>&1
            done
        else
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
        fi
        # Wine draws captions and frames itself: there is no window manager.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
        wine_env_add_fonts
        wineserver -k >/dev/null 2>&1 || true
        touch "$WINEPREFIX/.zembra-ready-4"
    fi
    wineserver -p >/dev/null 2>&1 </dev/null
    SERVER_STARTED=1
    wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

wine_env_stop() {
    if [ -n "$SERVER_STARTED" ]; then
        wineserver -k >/dev/null 2>&1 || true
        SERVER_STARTED=""
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}
