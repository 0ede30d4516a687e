# Read by cpack once for each package it makes: which installed components
# go into that package. The .tar.gz unpacks into a directory of its own
# and carries the statically linked programs where they were built.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CPACK_KOVEL_STATIC_ARCHIVE)
    set(CPACK_COMPONENTS_ALL static files)
  else()
    set(CPACK_COMPONENTS_ALL programs files)
  endif()
else()
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL programs files)
endif()
