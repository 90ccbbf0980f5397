# Debian's 64-bit mingw-w64; the tests run under Wine's 64-bit loader in a
# 64-bit prefix (which runs 32-bit programs too, as 64-bit Windows does).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QLUMEN_MINGW_TRIPLET x86_64-w64-mingw32)
set(QLUMEN_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain-common.cmake)
