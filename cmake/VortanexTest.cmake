# cmake/VortanexTest.cmake - one helper that adds a GoogleTest program and its tests.
#
# vortanex_add_test(NAME SOURCES a.cpp b.cpp [LIBS lib ...])
# Links the plug-in, the recording test host and GoogleTest unless LIBS says otherwise, and
# always the shared test support (testsupport/).
function(vortanex_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_LIBS)
    set(ARG_LIBS vortanex_testhost vortanex_plugin vortanex_hostcore)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vortanex_testsupport vortanex_warnings GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
