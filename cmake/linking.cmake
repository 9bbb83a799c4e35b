# How the programs and the front ends link, after the options
# TORVANE_STATIC_RUNTIME, TORVANE_STATIC_CONVERTER and
# TORVANE_LINK_SHARED_LIBRARY of the root.
include_guard(GLOBAL)

# A checked build: TORVANE_SANITIZE or TORVANE_FUZZ, or a sanitizer asked
# for in the usual CMake way (-DCMAKE_CXX_FLAGS=-fsanitize=address,...),
# whose programs link the sanitizers' runtimes as shared libraries.
string(TOUPPER "${CMAKE_BUILD_TYPE}" torvane_build_type)
string(FIND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${torvane_build_type}} ${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}"
       "-fsanitize=" torvane_flags_sanitize)
if(TORVANE_SANITIZE OR TORVANE_FUZZ OR NOT torvane_flags_sanitize EQUAL -1)
  set(TORVANE_SANITIZED ON)
else()
  set(TORVANE_SANITIZED OFF)
endif()

# One process runs per picture, so start-up counts: relocating a shared
# libstdc++ cost more than converting a small picture. The checked builds
# keep the sanitizers' own way. The Debian package links the runtime in
# too, with glibc and every other library shared (debian/rules says why).
function(torvane_link_runtime program)
  if(TORVANE_STATIC_RUNTIME AND NOT TORVANE_SANITIZED)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    # The relocations that libstdc++ brings, packed (DT_RELR), as
    # torvane_link_whole packs them; and no shared library that nothing
    # calls, such as the libm that g++ names for every program.
    if(TORVANE_HAS_PACKED_RELOCATIONS AND NOT WIN32)
      target_link_options(${program} PRIVATE -Wl,-z,pack-relative-relocs -Wl,--as-needed)
    endif()
  endif()
endfunction()

# torvane needs no library but glibc, and a small picture's conversion
# costs less than loading it: linked whole, as a static PIE, which keeps
# its address random, with its relocations packed (DT_RELR), it takes
# about half the instructions. iconv still loads its converters from the
# system, for a console that is neither UTF-8 nor Shift_JIS; where they do
# not match, the texts go out in Shift_JIS.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("int main() { return 0; }" TORVANE_HAS_STATIC_PIE)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TORVANE_HAS_PACKED_RELOCATIONS)
function(torvane_link_whole program)
  if(TORVANE_STATIC_CONVERTER AND TORVANE_STATIC_RUNTIME AND TORVANE_HAS_STATIC_PIE AND
     NOT TORVANE_SANITIZED AND NOT WIN32)
    target_link_options(${program} PRIVATE -static-pie)
    # Read by the libraries it links, which then give their static forms.
    set_target_properties(${program} PROPERTIES TORVANE_LINKED_WHOLE ON)
    if(TORVANE_HAS_PACKED_RELOCATIONS)
      target_link_options(${program} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
  else()
    torvane_link_runtime(${program})
  endif()
endfunction()

# The front ends over the C library link its static form, for the same
# start-up time, or, as the Debian package has them, libtorvane.so.1; a
# program whose property TORVANE_LIBRARY_LINKED_IN is set takes the static
# form all the same, into itself and into the parts it links, as
# torvane-png and glycin's loaders do.
function(torvane_link_library target)
  if(TORVANE_LINK_SHARED_LIBRARY)
    target_link_libraries(${target} PRIVATE
      "$<IF:$<BOOL:$<TARGET_PROPERTY:TORVANE_LIBRARY_LINKED_IN>>,torvane_api,libtorvane>")
  else()
    target_link_libraries(${target} PRIVATE torvane_api)
  endif()
endfunction()
