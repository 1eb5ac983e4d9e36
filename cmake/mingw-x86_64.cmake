# Cross-compiles for 64-bit Windows with MinGW-w64 (-posix thread model,
# which GoogleTest's std::mutex needs) and runs the results under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEMBRA_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMBRA_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMBRA_TRIPLE}-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-target.cmake)
