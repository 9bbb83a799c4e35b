# Each part of the sources is a library of its own, and its include path
# holds only the parts it uses, each under its own name: "common/bytes.h"
# compiles in a part that uses common and fails in any other, so that a
# wrong arrow between parts fails to build. Includes within a part are bare
# ("bytes.h").
include_guard(GLOBAL)

# Registers the part `name`, whose sources lie in `dir`.
function(torvane_part_dir name dir)
  set_property(GLOBAL PROPERTY TORVANE_PART_DIR_${name} ${dir})
endfunction()

# The parts that `parts` use, themselves included, each once.
function(torvane_parts_used out)
  set(seen "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending part)
    if(NOT part IN_LIST seen)
      list(APPEND seen ${part})
      get_property(uses GLOBAL PROPERTY TORVANE_PART_USES_${part})
      list(APPEND pending ${uses})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives `target` an include root of links to the parts named after it, and
# to those they use in turn.
function(torvane_uses target)
  torvane_parts_used(parts ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  # A part no longer used loses its link, so that a build reconfigured
  # after an arrow was taken away fails where it is still followed.
  file(GLOB linked RELATIVE ${root} ${root}/*)
  foreach(part ${linked})
    if(NOT part IN_LIST parts)
      file(REMOVE ${root}/${part})
    endif()
  endforeach()
  foreach(part ${parts})
    get_property(dir GLOBAL PROPERTY TORVANE_PART_DIR_${part})
    if(NOT dir)
      message(FATAL_ERROR "${target} uses ${part}, which is no part")
    endif()
    if(NOT EXISTS ${root}/${part})
      file(CREATE_LINK ${dir} ${root}/${part} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# A static library of the core's, `torvane_NAME`, from SOURCES in the
# folder NAME beside the calling CMakeLists.txt, over the parts it USES.
# Its code is position-independent and hidden, so that the same objects
# serve the programs and the shared library.
function(torvane_core_part name)
  cmake_parse_arguments(PART "" "" "SOURCES;USES" ${ARGN})
  list(TRANSFORM PART_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${name}/)
  add_library(torvane_${name} STATIC ${PART_SOURCES})
  set_target_properties(torvane_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL PROPERTY TORVANE_PART_USES_${name} ${PART_USES})
  foreach(used ${PART_USES})
    target_link_libraries(torvane_${name} PUBLIC torvane_${used})
  endforeach()
  torvane_uses(torvane_${name} ${PART_USES})
endfunction()
