# Run by the install before anything else is installed: writes the
# directories under the prefix that are there already, which make
# uninstall keeps however empty it leaves them (cmake/uninstall.cmake). A
# list that an earlier install into the same prefix made stands, so that
# the directories it made still go with the uninstall. A package's staged
# install (DESTDIR set) makes none: the package manager undoes it.
#   TORVANE_DIRECTORIES_FILE  the list, beside install_manifest.txt
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT TORVANE_DIRECTORIES_FILE)
  return()
endif()
set(first_line "prefix ${CMAKE_INSTALL_PREFIX}")
if(EXISTS "${TORVANE_DIRECTORIES_FILE}")
  file(STRINGS "${TORVANE_DIRECTORIES_FILE}" recorded LIMIT_COUNT 1)
  if(recorded STREQUAL first_line)
    return()
  endif()
endif()
set(directories "${first_line}")
if(IS_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
  list(APPEND directories "${CMAKE_INSTALL_PREFIX}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CMAKE_INSTALL_PREFIX}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      list(APPEND directories "${entry}")
    endif()
  endforeach()
endif()
list(JOIN directories "\n" text)
file(WRITE "${TORVANE_DIRECTORIES_FILE}" "${text}\n")
