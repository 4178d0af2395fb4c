# Each Unix installation can be taken away again on its own, whatever its
# prefix: it keeps in <prefix>/share/tarvosian the list of the files it
# installed, the list of the folders it had to make (never those that were
# there before, which other programs share) and a script that removes both.
# A staged installation (DESTDIR, as CPack's) keeps none of this: its folders
# belong to the package. Included before the first install rule, so that the
# folders are looked at before anything is installed.

set(tarvosian_uninstall_folder ${CMAKE_INSTALL_DATAROOTDIR}/tarvosian)
set(tarvosian_own_folders
  ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man6 ${CMAKE_INSTALL_DOCDIR}
  ${CMAKE_INSTALL_DATAROOTDIR}/applications ${CMAKE_INSTALL_DATAROOTDIR}/metainfo
  ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps ${tarvosian_uninstall_folder})

install(CODE "set(tarvosian_own_folders \"${tarvosian_own_folders}\")
  set(tarvosian_uninstall_folder \"${tarvosian_uninstall_folder}\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(tarvosian_made_folders "")
    # An installation again into the same prefix keeps what the first one made.
    set(made_list "${CMAKE_INSTALL_PREFIX}/${tarvosian_uninstall_folder}/made-folders")
    if(EXISTS "${made_list}")
      file(STRINGS "${made_list}" tarvosian_made_folders)
    endif()
    if(NOT IS_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
      list(APPEND tarvosian_made_folders "${CMAKE_INSTALL_PREFIX}")
    endif()
    foreach(folder IN LISTS tarvosian_own_folders)
      set(path "${CMAKE_INSTALL_PREFIX}")
      string(REPLACE "/" ";" parts "${folder}")
      foreach(part IN LISTS parts)
        set(path "${path}/${part}")
        if(NOT IS_DIRECTORY "${path}")
          list(APPEND tarvosian_made_folders "${path}")
        endif()
      endforeach()
    endforeach()
  endif()
]])

# The last install rule, once every other one is in.
function(tarvosian_install_uninstaller)
  install(CODE "set(tarvosian_uninstall_script \"${PROJECT_SOURCE_DIR}/cmake/uninstall.sh\")
    set(tarvosian_build_manifest \"${PROJECT_BINARY_DIR}/install_manifest.txt\")")
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      set(own "${CMAKE_INSTALL_PREFIX}/${tarvosian_uninstall_folder}")
      file(INSTALL "${tarvosian_uninstall_script}" DESTINATION "${own}" USE_SOURCE_PERMISSIONS)
      # Deepest first, so that each is empty when its turn comes.
      list(REMOVE_DUPLICATES tarvosian_made_folders)
      list(SORT tarvosian_made_folders)
      list(REVERSE tarvosian_made_folders)
      string(REPLACE ";" "\n" folders "${tarvosian_made_folders}")
      file(WRITE "${own}/made-folders" "${folders}\n")
      set(files ${CMAKE_INSTALL_MANIFEST_FILES} "${own}/made-folders" "${own}/installed-files")
      list(REMOVE_DUPLICATES files)
      string(REPLACE ";" "\n" files "${files}")
      file(WRITE "${own}/installed-files" "${files}\n")
      # CMake's own list in the build folder is written anew after this; one
      # left there by an installation as root would stop it, but the folder is
      # the user's, so the file can be removed.
      file(REMOVE "${tarvosian_build_manifest}")
    endif()
  ]])
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarvosian_install_uninstaller)
