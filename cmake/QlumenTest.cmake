# Test registration shared by every test folder.
#
#   qlumen_add_test_folder(NAME LIBRARIES lib... [SOURCES extra...])
#
# builds every *_test.cpp of the calling folder into one GoogleTest
# executable `NAME_tests`. Natively each test case becomes a ctest test; on
# the Windows target the executable is one ctest test run under Wine (one Wine
# start per folder, not per case).

function(qlumen_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    message(FATAL_ERROR "test folder ${name} has no *_test.cpp")
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${test_sources} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
