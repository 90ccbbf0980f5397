# Debian's 32-bit mingw-w64; the tests run in a 32-bit Wine prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QLUMEN_MINGW_TRIPLET i686-w64-mingw32)
set(QLUMEN_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain-common.cmake)
