# Sourced by scripts/test, scripts/demo, scripts/bench and
# scripts/screenshot-progress, or by hand from bash: a Wine prefix of the
# project's own in the build folder, of the kind its build needs (win32 or
# win64), an Xvfb display when none is given, a persistent wineserver and
# Wine's desktop process; wine_env_stop ends what wine_env_start started.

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
. "$ROOT/scripts/builds.sh"
# ZEMBRA_BUILD names another build folder (for several builds side by side).
BUILD=$(zembra_build_dir x86)
export WINEPREFIX="$BUILD/wineprefix"
# The prefix as its set-up left it, which nothing runs in: the DPI test
# copies it for each DPI.
export ZEMBRA_TEMPLATE_PREFIX="$BUILD/wineprefix-template"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps Windows names to Linux ones in the locale's character set: only a
# UTF-8 locale holds every name (under C or POSIX a Greek file name cannot be
# opened). C.UTF-8 is on every Debian machine.
export LC_ALL=C.UTF-8
# Raised with the set-up below: a prefix with an older mark is made again.
READY_MARK=.zembra-ready-6

XVFB_PID=""
SERVER_STARTED=""
KEEPER_PID=""

wine_env_fail() {
    echo "wine-env.sh: $*" >&2
    return 1
}

# The prefix kind that the build in $BUILD needs: win64 when CMake found its
# compiler making 64-bit code, win32 otherwise (also for a folder that is not
# configured yet). A 32-bit prefix cannot run a 64-bit program ("Bad EXE
# format"); a 64-bit one would run the 32-bit tests under WoW64.
wine_env_kind() {
    if grep -qs 'CMAKE_CXX_SIZEOF_DATA_PTR "8"' "$BUILD"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
        echo win64
    else
        echo win32
    fi
}

# The kind of the prefix in $WINEPREFIX, as Wine wrote it into system.reg.
wine_env_prefix_kind() {
    sed -n 's/^#arch=//p' "$WINEPREFIX/system.reg" 2>/dev/null
}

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

# Removes the prefix and its template for a fresh start, after ending a
# wineserver still running in it; refuses any folder that is not the
# project's own build prefix (WINEPREFIX may have been changed by hand).
wine_env_reset_prefix() {
    if ! wine_env_own_prefix "$WINEPREFIX"; then
        wine_env_fail "will not remove $WINEPREFIX: not this project's build prefix ($BUILD/wineprefix)"
        return 1
    fi
    if [ -e "$ZEMBRA_TEMPLATE_PREFIX" ] && [ ! -f "$ZEMBRA_TEMPLATE_PREFIX/.zembra-prefix" ]; then
        wine_env_fail "will not remove $ZEMBRA_TEMPLATE_PREFIX: not this project's template prefix"
        return 1
    fi
    [ ! -d "$WINEPREFIX" ] || wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$ZEMBRA_TEMPLATE_PREFIX"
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
# the glyphs. Greek names: Tahoma from fonts-wine has no Greek letters, and
# Uniscribe's fallback face for Greek is "Microsoft Sans Serif", which no
# package has (the mapper then picks Droid Sans Fallback, which has no Greek
# either): a replacement that maps it to DejaVu Sans gives them, and serves
# the other scripts that fall back to that face. Emoji stay boxes: Uniscribe
# has no fallback face for characters beyond U+FFFF.
wine_env_add_fonts() {
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts" || return 1
    for font in $(dpkg -L fonts-wine | grep '\.ttf$') \
        $(dpkg -L fonts-droid-fallback | grep 'DroidSansFallbackFull\.ttf$') \
        $(dpkg -L fonts-dejavu-core | grep '/DejaVuSans\.ttf$'); do
        cp "$font" "$fonts/" || wine_env_fail "could not copy $font into $fonts" || return 1
    done
    wine_env_reg "the SimSun replacement" 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ \
        /d 'Droid Sans Fallback' || return 1
    wine_env_reg "the Microsoft Sans Serif replacement" 'HKCU\Software\Wine\Fonts\Replacements' \
        /v 'Microsoft Sans Serif' /t REG_SZ /d 'DejaVu Sans'
}

# A registry value for the set-up; $1 names it in a failure.
wine_env_reg() {
    what=$1
    shift
    wine reg add "$@" /f >/dev/null 2>&1 </dev/null || wine_env_fail "could not set $what in $WINEPREFIX"
}

# Makes the prefix anew, then its template; the ready mark comes last, so
# that a set-up that failed anywhere is made again next time.
wine_env_setup() {
    wine_env_reset_prefix || return 1
    # The stamp comes first, so that a set-up cut short is still ours.
    mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/.zembra-prefix" || return 1
    if ! wineboot -i >"$BUILD/wineboot.log" 2>&1 </dev/null; then
        tail -n 5 "$BUILD/wineboot.log" >&2
        wine_env_fail "wineboot could not make the $WINEARCH prefix $WINEPREFIX (its output: $BUILD/wineboot.log)"
        return 1
    fi
    # No crash dialog, and no debugger that takes a fault over before the
    # program's own handler sees it (a Windows machine with no debugger).
    # Without a Debugger value Wine starts "winedbg --auto"; an empty one
    # cannot be started, so the fault filter leaves the fault to the program.
    wine_env_reg "the crash dialog" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 || return 1
    # A 64-bit prefix has the value twice: 64-bit programs read the 64-bit
    # registry view, 32-bit ones (under WoW64) the 32-bit view.
    aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
    if [ "$WINEARCH" = win64 ]; then
        wine_env_reg "the debugger" "$aedebug" /v Debugger /t REG_SZ /d '' /reg:64 &&
            wine_env_reg "the debugger" "$aedebug" /v Debugger /t REG_SZ /d '' /reg:32 || return 1
    else
        wine_env_reg "the debugger" "$aedebug" /v Debugger /t REG_SZ /d '' || return 1
    fi
    # Wine draws captions and frames itself: there is no window manager.
    wine_env_reg "the window frames" 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N || return 1
    wine_env_add_fonts || return 1
    # The desktop's first start after the fonts came in builds Wine's font
    # cache (seconds): done here once, for the prefix and its template
    # (rundll32 with no arguments starts the desktop and ends).
    wine rundll32.exe >/dev/null 2>&1 </dev/null || wine_env_fail "no program with a window runs in $WINEPREFIX" || return 1
    # The registry is written out when the wineserver ends.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    cp -a "$WINEPREFIX" "$ZEMBRA_TEMPLATE_PREFIX" || wine_env_fail "could not copy $WINEPREFIX to $ZEMBRA_TEMPLATE_PREFIX" || return 1
    touch "$WINEPREFIX/$READY_MARK"
}

# Starts an Xvfb display on a free number, which Xvfb picks and writes to
# the descriptor given with -displayfd once it accepts connections.
wine_env_start_display() {
    got=$(Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>&1 >/dev/null 2>&1 </dev/null &
        echo "pid $!")
    XVFB_PID=$(printf '%s\n' "$got" | sed -n 's/^pid //p')
    n=$(printf '%s\n' "$got" | grep -x '[0-9][0-9]*')
    if [ -z "$n" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
        wine_env_fail "Xvfb could not start a display"
        return 1
    fi
    export DISPLAY=":$n"
}

# True when an X server answers on $DISPLAY: Wine given a display that is
# gone runs its programs with no window at all, and they still end with 0.
wine_env_display_answers() {
    [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1 </dev/null
}

wine_env_start() {
    mkdir -p "$BUILD" || return 1
    # The display that wine_env_stop gives back: the one found here, or none
    # (a start after a start keeps what the first one found).
    if [ -z "$XVFB_PID" ]; then
        WINE_ENV_FOUND_DISPLAY=${DISPLAY-}
        WINE_ENV_HAD_DISPLAY=${DISPLAY+1}
    fi
    if [ -z "${DISPLAY:-}" ]; then
        wine_env_start_display || return 1
    fi
    if ! wine_env_display_answers; then
        wine_env_fail "no X server answers on display $DISPLAY (unset DISPLAY to have an Xvfb started)"
        return 1
    fi
    # With wine64 installed a new prefix is otherwise 64-bit.
    export WINEARCH
    WINEARCH=$(wine_env_kind)
    if [ ! -f "$WINEPREFIX/$READY_MARK" ] || [ ! -d "$ZEMBRA_TEMPLATE_PREFIX" ] ||
        [ "$(wine_env_prefix_kind)" != "$WINEARCH" ]; then
        wine_env_setup || return 1
    fi
    # A wineserver of this prefix that is still running (a session by hand
    # that did not call wine_env_stop) serves as well, and is left running.
    if wineserver -k0 >/dev/null 2>&1; then
        echo "wine-env.sh: using the wineserver already running in $WINEPREFIX" >&2
    elif wineserver -p >/dev/null 2>&1 </dev/null; then
        SERVER_STARTED=1
    else
        wine_env_fail "could not start a wineserver for $WINEPREFIX"
        return 1
    fi
    # Wine's desktop process ends a second after the last program of the
    # prefix has gone, and the next program with a window starts it again
    # with that program's standard handles: ctest would then wait for the
    # desktop to end before it took a test for finished. A console program
    # that only waits (ping every second, for days) keeps the desktop in use
    # while the environment lasts, and the desktop is started here with no
    # output (rundll32 with no arguments starts it and ends).
    wine "$WINEPREFIX/drive_c/windows/system32/ping.exe" -n 1000000 127.0.0.1 >/dev/null 2>&1 </dev/null &
    KEEPER_PID=$!
    if ! wine rundll32.exe >/dev/null 2>&1 </dev/null; then
        wine_env_fail "Wine's desktop could not start in $WINEPREFIX on display $DISPLAY"
        return 1
    fi
}

wine_env_stop() {
    if [ -n "$SERVER_STARTED" ]; then
        wineserver -k >/dev/null 2>&1 || true
        SERVER_STARTED=""
    fi
    if [ -n "$KEEPER_PID" ]; then
        kill "$KEEPER_PID" 2>/dev/null || true
        wait "$KEEPER_PID" 2>/dev/null || true
        KEEPER_PID=""
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        # Started from a subshell: not a child of this shell to wait for.
        while kill -0 "$XVFB_PID" 2>/dev/null; do sleep 0.1; done
        XVFB_PID=""
        # DISPLAY named the Xvfb just ended: back to what start found.
        if [ -n "${WINE_ENV_HAD_DISPLAY:-}" ]; then
            export DISPLAY="$WINE_ENV_FOUND_DISPLAY"
        else
            unset DISPLAY
        fi
    fi
}
