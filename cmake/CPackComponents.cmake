# Read by cpack once for each package it makes: which installed components
# go into that package. The .tar.gz unpacks into a directory of its own
# and carries the statically linked programs where they were built.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CPACK_KOVEL_STATIC_ARCHIVE)
    set(CPACK_COMPONENTS_ALL static files license)
  else()
    set(CPACK_COMPONENTS_ALL programs files license)
  endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
  # The RPM carries the static programs: a dynamic build against this
  # machine's C library would not run on older ones.
  set(CPACK_COMPONENTS_ALL static files license)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  # The .deb: the dynamic programs, and Debian's copyright and changelog.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL programs files debian)
endif()
