# quillon_add_bridge_test(<target> PREFIX <test prefix> SOURCES <files...>
#                         LIBRARIES <libraries...>)
#
# A test program end to end over the serial bridge and the reader emulator on
# a pseudo-terminal, linked with the bridge-reader fixture and LIBRARIES. The
# bridge's folder comes first on the loader's path, so the program and the card
# command library both bind the bridge as their PC/SC library. Its tests are
# discovered under PREFIX and labelled "threads". Nothing is added where the
# bridge or the emulator is not built.
include(GoogleTest)

function(quillon_add_bridge_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "SOURCES;LIBRARIES")
  if(NOT TARGET emulator_core OR NOT TARGET vorelink)
    return()
  endif()
  # Under the sanitizers the run-time's dlopen() hides the program's RUNPATH
  # from the loader, so the card library's folder goes on the path as well.
  set(loader_path "${CMAKE_BINARY_DIR}/vorelink")
  if(QUILLON_SANITIZE)
    string(APPEND loader_path ":${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE bridge_reader_fixture ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES BUILD_RPATH ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  add_dependencies(${target} vorelink OrvexEMV)
  gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}"
    PROPERTIES TIMEOUT 60 LABELS threads ENVIRONMENT "LD_LIBRARY_PATH=${loader_path}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    DISCOVERY_TIMEOUT 30)
endfunction()
