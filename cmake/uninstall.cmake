# Undoes `cmake --install` by the list of files it wrote, install_manifest.txt
# in the build directory, the MIME database's files among them:
#
#   cmake --build build --target uninstall
#   cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
#
# Every listed file is removed. Where the install brought a MIME database up
# to date and other types are still registered in it, the database is built
# again from them; otherwise it was torvane's alone and goes with the rest.
# Where the gdk-pixbuf loader leaves gdk-pixbuf's own module directory
# (PIXBUF_MODULE_DIR), gdk-pixbuf's cache of loaders is brought up to date
# (PIXBUF_QUERY --update-cache), as the install did. Directories left empty
# go too, up to the prefix, but for those that were there before the
# install, which it listed in DIRECTORIES (cmake/install_directories.cmake);
# without that list, but for the prefix's bin, lib, lib/* (the multiarch
# directory), share, share/man and share/man/man1, which other programs use.
# A script run with -P sets no policies of its own.
cmake_policy(VERSION 3.20)
if(NOT MANIFEST)
  set(MANIFEST install_manifest.txt)
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} not found: nothing was installed from this build")
endif()

file(STRINGS "${MANIFEST}" installed)
set(prefix "")
set(directories "")
set(rebuilt_mime_dir "")
set(left_pixbuf_modules FALSE)
foreach(file IN LISTS installed)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  list(APPEND directories "${directory}")
  if(file MATCHES "^(.*)/bin/torvane$")
    set(prefix "${CMAKE_MATCH_1}")
  elseif(file MATCHES "^(.*/mime)/mime\\.cache$")
    set(rebuilt_mime_dir "${CMAKE_MATCH_1}")
  elseif(PIXBUF_MODULE_DIR AND directory STREQUAL PIXBUF_MODULE_DIR)
    set(left_pixbuf_modules TRUE)
  endif()
endforeach()

if(rebuilt_mime_dir)
  file(GLOB other_types "${rebuilt_mime_dir}/packages/*.xml")
  if(other_types)
    find_program(update_mime update-mime-database)
    if(update_mime)
      message(STATUS "Updating: ${rebuilt_mime_dir}")
      execute_process(COMMAND "${update_mime}" "${rebuilt_mime_dir}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(WARNING "update-mime-database ${rebuilt_mime_dir} failed: ${status}")
      endif()
    else()
      message(WARNING "update-mime-database not found: run it on ${rebuilt_mime_dir}")
    endif()
  endif()
endif()
if(left_pixbuf_modules AND PIXBUF_QUERY)
  message(STATUS "Updating: gdk-pixbuf's loaders.cache")
  execute_process(COMMAND "${PIXBUF_QUERY}" --update-cache RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "${PIXBUF_QUERY} --update-cache failed: ${status}")
  endif()
endif()

# Only below the prefix, and the deepest first, so that a parent is looked
# at after its children.
if(NOT prefix)
  return()
endif()
string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" quoted_prefix "${prefix}")
set(kept "^${quoted_prefix}(/bin|/lib|/lib/[^/]+|/share|/share/man|/share/man/man1)?$")
set(there_before "")
if(DIRECTORIES AND EXISTS "${DIRECTORIES}")
  file(STRINGS "${DIRECTORIES}" there_before)
  list(POP_FRONT there_before recorded)
  if(recorded STREQUAL "prefix ${prefix}")
    set(kept "^${quoted_prefix}$")
  else()
    set(there_before "")
  endif()
endif()
list(REMOVE_DUPLICATES directories)
set(candidates "")
foreach(directory IN LISTS directories)
  string(FIND "${directory}/" "${prefix}/" at)
  if(NOT at EQUAL 0)
    continue()
  endif()
  while(NOT directory MATCHES "${kept}")
    list(APPEND candidates "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES candidates)
list(SORT candidates ORDER DESCENDING)
foreach(directory IN LISTS candidates)
  file(GLOB left LIST_DIRECTORIES true "${directory}/*" "${directory}/.*")
  if(IS_DIRECTORY "${directory}" AND NOT left AND NOT directory IN_LIST there_before)
    message(STATUS "Removing: ${directory}/")
    file(REMOVE_RECURSE "${directory}")
  endif()
endforeach()
# The next install into this prefix lists what is there again.
if(DIRECTORIES)
  file(REMOVE "${DIRECTORIES}")
endif()
