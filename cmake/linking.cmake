# How the programs and the front ends link, after the options
# TORVANE_STATIC_RUNTIME and TORVANE_LINK_SHARED_LIBRARY of the root.
include_guard(GLOBAL)

# One process runs per picture, so start-up counts: relocating a shared
# libstdc++ cost more than converting a small picture. glibc stays shared,
# for iconv's converters. The checked builds keep the sanitizers' own way,
# and the Debian package links libstdc++ as shared, as Debian asks.
function(torvane_link_runtime program)
  if(TORVANE_STATIC_RUNTIME AND NOT TORVANE_SANITIZE AND NOT TORVANE_FUZZ)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# The front ends over the C library link its static form, for the same
# start-up time, or, as the Debian package has them, libtorvane.so.1.
function(torvane_link_library target)
  if(TORVANE_LINK_SHARED_LIBRARY)
    target_link_libraries(${target} PRIVATE libtorvane)
  else()
    target_link_libraries(${target} PRIVATE torvane_api)
  endif()
endfunction()
