# The Windows programs' tests, run under Wine: the engine's and kovel's
# unit tests as Windows programs, and the built .exe programs run as a user
# runs them. One Wine server serves them all; the first test starts it
# (creating the Wine prefix in the build tree when there is none yet) and
# the last one stops it.
find_program(KOVEL_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine)

add_test(NAME wine_start COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine-server.sh start
         ${KOVEL_WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME wine_stop COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine-server.sh stop
         ${KOVEL_WINESERVER})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
                     ENVIRONMENT "${KOVEL_WINE_ENVIRONMENT}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60
                     ENVIRONMENT "${KOVEL_WINE_ENVIRONMENT}")

if(KOVEL_TOOL_BUILT)
  add_executable(kovel_unit_tests ${KOVEL_UNIT_TEST_SOURCES})
  target_link_libraries(kovel_unit_tests PRIVATE kovellib GTest::gtest_main)
  target_include_directories(kovel_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(kovel_unit_tests PRIVATE ${KOVEL_TEST_OPTIMIZATION})
  kovel_add_tests(kovel_unit_tests 600)

  # A report written on Windows must be read by kovel on Linux: the Linux
  # build of the release preset reads it.
  set(KOVEL_LINUX_PROGRAM ${PROJECT_SOURCE_DIR}/build/src/kovel/kovel CACHE FILEPATH
      "The Linux kovel that reads the Windows programs' reports")
  add_test(NAME windows_programs
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows-programs.sh
                   $<TARGET_FILE:Benchmark_KOVEL> $<TARGET_FILE:kovel> ${KOVEL_LINUX_PROGRAM}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(windows_programs PROPERTIES TIMEOUT 1200 FIXTURES_REQUIRED wine
                       ENVIRONMENT "${KOVEL_WINE_ENVIRONMENT}")
endif()
