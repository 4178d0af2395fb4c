# Run by CPack after it has made the packages. A Debian package is an ar
# archive whose three members carry the file modes they had on disk, and so
# the umask of the build: 0664 under a umask of 0002. Each member's mode is
# set to 0644, as dpkg-deb writes it, so that the package is the same bytes
# under any umask. The ar headers are text; dd writes the new mode in place.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" package_size)
  set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/deb-member-mode")
  file(WRITE "${mode_file}" "100644  ")
  # The members follow the 8-byte magic; each has a 60-byte header (its mode
  # at bytes 40 to 47, its size at 48 to 57) and is padded to an even length.
  set(offset 8)
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${mode}" mode)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$" OR NOT mode MATCHES "^100[0-7][0-7][0-7]$")
      message(FATAL_ERROR "${package}: not an ar header at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
        INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${mode_file}")
endforeach()
