# The libraries a cross build takes from the build machine: CLI11,
# nlohmann-json and toml++ are header-only (toml++ as kovel compiles it),
# so their headers alone are copied into the build tree (the build
# machine's /usr/include would hide the target's own C headers), and
# GoogleTest is built from the sources Debian ships.
set(KOVEL_HOST_INCLUDE /usr/include CACHE PATH
    "Where the build machine keeps the CLI11, nlohmann-json and toml++ headers")
set(KOVEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

set(kovel_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(lib CLI nlohmann toml++)
  if(EXISTS ${KOVEL_HOST_INCLUDE}/${lib})
    file(COPY ${KOVEL_HOST_INCLUDE}/${lib} DESTINATION ${kovel_headers})
  endif()
endforeach()
if(EXISTS ${kovel_headers}/toml++/toml.h)
  set(KOVEL_TOML_INCLUDE ${kovel_headers})
endif()
if(EXISTS ${kovel_headers}/CLI/CLI.hpp AND NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 INTERFACE ${kovel_headers})
  set(CLI11_FOUND ON)
endif()
if(EXISTS ${kovel_headers}/nlohmann/json.hpp AND NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${kovel_headers})
  set(nlohmann_json_FOUND ON)
endif()

macro(kovel_cross_gtest)
  if(EXISTS ${KOVEL_GTEST_SOURCE}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KOVEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(GTest_FOUND ON)
  endif()
endmacro()
