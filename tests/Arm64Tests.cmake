# The Linux ARM64 programs' tests, run under qemu-aarch64: kovel's unit
# tests as ARM64 programs, and the built programs run as a user runs them,
# their output held against the x86-64 kovel's.
if(KOVEL_TOOL_BUILT)
  add_executable(kovel_unit_tests ${KOVEL_UNIT_TEST_SOURCES})
  target_link_libraries(kovel_unit_tests PRIVATE kovellib GTest::gtest_main)
  target_include_directories(kovel_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(kovel_unit_tests PRIVATE ${KOVEL_TEST_OPTIMIZATION})
  kovel_add_tests(kovel_unit_tests 600)

  # The x86-64 kovel of the release preset reads what the ARM64 one wrote.
  set(KOVEL_NATIVE_PROGRAM ${PROJECT_SOURCE_DIR}/build/src/kovel/kovel CACHE FILEPATH
      "The build machine's kovel that reads the ARM64 programs' reports")
  add_test(NAME arm64_programs
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/arm64-programs.sh
                   $<TARGET_FILE:Benchmark_KOVEL> $<TARGET_FILE:kovel> ${KOVEL_NATIVE_PROGRAM}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(arm64_programs PROPERTIES TIMEOUT 1200)
endif()
