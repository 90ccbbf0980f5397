# The 64-bit build carries the 32-bit module along: the installer ships
# both, and the tests check that the two live side by side in one 64-bit
# prefix and serve 32- and 64-bit hosts. The 32-bit targets are built in a
# tree of this build's own, with the 32-bit toolchain and this build's
# settings, and rebuilt whenever this build is (a no-op when nothing
# changed).
#
# Defines the imported executables/libraries' paths:
#   QLUMEN_WIN32_MODULE      the 32-bit DOZUZUVUD.dll
#   QLUMEN_WIN32_REGISTRAR   its stand-in registrar (tests only)
#   QLUMEN_WIN32_HOST        the 32-bit qlumen-host.exe
#   QLUMEN_WIN32_PLUGIN_HOLDER  the 32-bit qlumen-plugin-holder.exe (tests only)
include(ExternalProject)

set(companion_dir ${CMAKE_BINARY_DIR}/win32-companion)
set(QLUMEN_WIN32_MODULE ${companion_dir}/module/DOZUZUVUD.dll)
set(QLUMEN_WIN32_REGISTRAR ${companion_dir}/tests/module/StandInRegistrar.dll)
set(QLUMEN_WIN32_HOST ${companion_dir}/tools/host/qlumen-host.exe)
set(QLUMEN_WIN32_PLUGIN_HOLDER ${companion_dir}/tests/installer/qlumen-plugin-holder.exe)

ExternalProject_Add(win32_companion
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${companion_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DQLUMEN_WARNINGS_AS_ERRORS=${QLUMEN_WARNINGS_AS_ERRORS}
    -DQLUMEN_BUILD_BENCHMARKS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${companion_dir} --target DOZUZUVUD qlumen_standin_registrar qlumen-host qlumen-plugin-holder
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QLUMEN_WIN32_MODULE} ${QLUMEN_WIN32_REGISTRAR} ${QLUMEN_WIN32_HOST} ${QLUMEN_WIN32_PLUGIN_HOLDER}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
