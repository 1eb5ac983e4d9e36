# Cross-compiles for 32-bit Windows with the distribution's clang and lld,
# against the MinGW-w64 headers and libraries and GCC's libstdc++ for the
# same target (the -posix build, as with GCC), and runs the results under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEMBRA_TRIPLE i686-w64-mingw32)
set(ZEMBRA_SYSROOT /usr/${ZEMBRA_TRIPLE})
# GCC's folder for the target: libstdc++'s headers, libgcc, crtbegin.o.
set(ZEMBRA_GCC_DIR /usr/lib/gcc/${ZEMBRA_TRIPLE}/12-posix)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ZEMBRA_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZEMBRA_TRIPLE})
set(CMAKE_SYSROOT ${ZEMBRA_SYSROOT})

set(CMAKE_C_FLAGS_INIT "-pthread")
set(CMAKE_CXX_FLAGS_INIT "-pthread -nostdinc++ -isystem ${ZEMBRA_GCC_DIR}/include/c++ -isystem ${ZEMBRA_GCC_DIR}/include/c++/${ZEMBRA_TRIPLE} -isystem ${ZEMBRA_GCC_DIR}/include/c++/backward")
# The link line repeats the compile flags; -nostdinc++ has nothing to do there.
set(ZEMBRA_CLANG_LINK "-fuse-ld=lld -pthread -B${ZEMBRA_GCC_DIR} -L${ZEMBRA_GCC_DIR} -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZEMBRA_CLANG_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZEMBRA_CLANG_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZEMBRA_CLANG_LINK}")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-target.cmake)
