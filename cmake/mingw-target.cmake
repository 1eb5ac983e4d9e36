# The part that every toolchain file shares, included once the file has
# named the target (ZEMBRA_TRIPLE, CMAKE_SYSTEM_PROCESSOR) and its
# compilers: Windows through MinGW-w64's headers and libraries, and the
# test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_RC_COMPILER ${ZEMBRA_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBRA_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Wine in the build folder's own prefix and display (see scripts/wine-run).
get_filename_component(ZEMBRA_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRA_WINE_RUN})
