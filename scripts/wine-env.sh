# Sourced by scripts/test and scripts/demo: a Wine prefix of the project's
# own under build/, an Xvfb display when none is given, and a persistent
# wineserver; wine_env_stop ends what wine_env_start started.

ROOT=$(cd "$(dirname "$0")/.." && pwd)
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
    if [ ! -f "$WINEPREFIX/.zembra-ready-3" ]; then
        rm -rf "$WINEPREFIX"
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
        # Wine does not look in the fonts-wine package's folder by itself: a
        # prefix without these has no Marlett (the caption buttons show as
        # letters) and no Tahoma (the dialog font of MS Shell Dlg).
        for font in $(dpkg -L fonts-wine | grep '\.ttf$'); do
            cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
        done
        wineserver -k >/dev/null 2>&1 || true
        touch "$WINEPREFIX/.zembra-ready-3"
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
