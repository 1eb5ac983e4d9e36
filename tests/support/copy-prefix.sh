# Sourced by the shell tests that need a Wine prefix of their own.
# copy_prefix SOURCE DEST: DEST becomes a copy of the prefix SOURCE, as hard
# links where the file system allows (nothing writes to the template's
# files), but for the registry files, which the copy's own wineserver
# writes and so are copied whole.
copy_prefix() {
    if ! cp -al "$1" "$2" 2>/dev/null; then
        rm -rf "$2"
        cp -a "$1" "$2"
    fi
    for reg in "$1"/*.reg; do
        cp --remove-destination "$reg" "$2/${reg##*/}"
    done
}
