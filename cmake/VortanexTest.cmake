# cmake/VortanexTest.cmake - the helpers that add tests: GoogleTest programs and bash scripts.
#
# vortanex_add_test(NAME SOURCES a.cpp b.cpp [LIBS lib ...] [PREFIX text])
# Links the plug-in, the recording test host and GoogleTest unless LIBS says otherwise, and
# always the shared test support (testsupport/). PREFIX goes before each test's name in
# CTest (for a second build of the same tests).
# Without VORTANEX_TESTS (a build of the program alone) it adds nothing.
function(vortanex_add_test name)
  if(NOT VORTANEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_LIBS)
    set(ARG_LIBS vortanex_testhost vortanex_plugin vortanex_hostcore)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vortanex_testsupport vortanex_warnings GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vortanex_add_script_test(NAME SCRIPT [ENVIRONMENT VAR=VALUE ...])
# A bash script run as one test: it prints PASS/FAIL per check and exits non-zero when a
# check failed; 77 means a Debian tool it needs is not installed (skipped).
function(vortanex_add_script_test name script)
  if(NOT VORTANEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND bash ${script})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${ARG_ENVIRONMENT}"
    SKIP_RETURN_CODE 77
    TIMEOUT 600)
endfunction()
