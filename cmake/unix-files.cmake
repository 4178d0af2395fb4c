# What a Unix installation carries besides the program: the manual page, the
# licence and changelog in the documentation folder, the menu entry, its icon
# and the AppStream metadata. Compressed files are made without a name or
# time stamp in them (gzip -n), so that they depend on their contents alone.

find_program(GZIP_PROGRAM gzip REQUIRED)
set(doc_build_dir ${PROJECT_BINARY_DIR}/doc)

configure_file(${PROJECT_SOURCE_DIR}/doc/tarvosian.6.in ${doc_build_dir}/tarvosian.6 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog ${doc_build_dir}/changelog COPYONLY)

# The copyright file in the machine-readable format, its licence text the one
# in LICENSE: the paragraphs after the copyright line, each line indented by a
# blank, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" licence_start)
if(licence_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence text")
endif()
string(SUBSTRING "${licence}" ${licence_start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " TARVOSIAN_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/doc/copyright.in ${doc_build_dir}/copyright @ONLY)

set(compressed_docs ${doc_build_dir}/tarvosian.6.gz ${doc_build_dir}/changelog.gz)
foreach(compressed IN LISTS compressed_docs)
  string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${GZIP_PROGRAM} -n -9 -k -f ${plain}
    DEPENDS ${plain}
    COMMENT "Compressing ${plain}"
    VERBATIM)
endforeach()
add_custom_target(tarvosian_docs ALL DEPENDS ${compressed_docs})

install(FILES ${doc_build_dir}/tarvosian.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${doc_build_dir}/copyright ${doc_build_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/tarvosian.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/invalid.example.tarvosian.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/tarvosian.svg
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# A stripped installation (CPack's) also drops the compilers' version strings,
# as the distributions' own stripping does.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tarvosian>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
