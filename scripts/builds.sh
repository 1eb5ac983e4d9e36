# Sourced by the scripts (and, through wine-env.sh, by hand): where each
# suite's build folder is, how the scripts build, and how they end. Relative
# names are taken from the project folder ($ROOT when the caller has set
# it, else the current folder).
#   x86    ${ZEMBRA_BUILD:-build}              the 32-bit program (GCC)
#   x64    the x86 folder with -x64 after it   the 64-bit program (GCC)
#   clang  ${ZEMBRA_CLANG_BUILD:-build-clang}  the 32-bit program (clang, lld)
# zembra_build_dir x64 FOLDER names the 64-bit folder beside FOLDER.
zembra_build_dir() {
    case $1 in
        x86) set -- "${ZEMBRA_BUILD:-build}" ;;
        x64) set -- "${2:-$(zembra_build_dir x86)}-x64" ;;
        clang) set -- "${ZEMBRA_CLANG_BUILD:-build-clang}" ;;
        *) echo "no suite named $1 (known: x86 x64 clang)" >&2; return 1 ;;
    esac
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "${ROOT:-$PWD}/$1" ;;
    esac
}

# zembra_build FOLDER [ARGUMENTS]: cmake --build of FOLDER with 8 jobs, the
# arguments after (--target ...) passed on.
zembra_build() {
    zembra_build_folder=$1
    shift
    cmake --build "$zembra_build_folder" -j8 "$@"
}

# zembra_traps COMMAND: runs COMMAND when the script ends, also on Ctrl+C
# (exit code 130) and TERM (143), which end the script rather than only the
# command it is waiting for.
zembra_traps() {
    trap "$1" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
