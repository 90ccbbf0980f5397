# What both mingw-w64 toolchain files share. They set QLUMEN_MINGW_TRIPLET
# (the compiler's target triplet) and QLUMEN_WINEARCH first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian's POSIX-threads variants (std::thread, std::mutex).
set(CMAKE_C_COMPILER ${QLUMEN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QLUMEN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QLUMEN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QLUMEN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test executables run under Wine, in a prefix owned by the build tree, of
# the architecture the build records.
set(QLUMEN_WINEARCH ${QLUMEN_WINEARCH} CACHE STRING "Wine prefix architecture the build's programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
