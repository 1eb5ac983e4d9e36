# Sourced first by the scripts that start Wine, from the project's folder
# (or by one started by its full path, as ctest starts scripts/wine-run),
# with the script's own arguments: runs the script again without address
# randomization, which every Wine process it starts inherits.
# Debian's Wine has no preloader: a 64-bit process whose randomly placed
# heap covers 0x7ffe0000 cannot map Wine's shared user data there, and its
# start fails with 1359 (about one 64-bit start in 3,000). Without the
# randomization the heap starts far below that page. A system that refuses
# the setting runs the script as it is.
if [ -z "${ZEMBRA_NO_ASLR:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    case $0 in
        /*) ZEMBRA_NO_ASLR=1 exec setarch "$(uname -m)" -R "$0" "$@" ;;
        *) ZEMBRA_NO_ASLR=1 exec setarch "$(uname -m)" -R "$PWD/scripts/$(basename "$0")" "$@" ;;
    esac
fi
