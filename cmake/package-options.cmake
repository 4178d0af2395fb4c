# Read by CPack for every generator it runs; each generator's own settings
# stay in its branch.

# Files in the packages carry the date of the newest changelog entry unless the
# environment names another: the same sources give the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TARVOSIAN_SOURCE_DATE_EPOCH})
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # A Debian package carries a dynamically linked game in /usr/games: anything
  # else is a package the distribution's checks turn down.
  if(CPACK_TARVOSIAN_STATIC OR NOT CPACK_TARVOSIAN_BINDIR STREQUAL "games")
    message(FATAL_ERROR "This build is not configured for the Debian package "
      "(static: ${CPACK_TARVOSIAN_STATIC}, binary folder: ${CPACK_TARVOSIAN_BINDIR}); "
      "build it with: cmake --workflow --preset package")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is worked out from the libraries the program is linked against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-member-modes.cmake)
endif()
