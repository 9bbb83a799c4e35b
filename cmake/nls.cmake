# Native language support: gettext's libintl (part of glibc on Debian),
# and the msgfmt that builds the catalogues (po/CMakeLists.txt). Where
# either is absent the programs speak English alone.
include_guard(GLOBAL)
find_package(Intl QUIET)
find_package(Gettext QUIET)
if(Intl_FOUND AND GETTEXT_FOUND)
  set(TORVANE_NLS ON)
else()
  set(TORVANE_NLS OFF)
  message(NOTICE "translations are skipped: gettext was not found (Debian package gettext)")
endif()

# Compiles `target` with gettext, its installed catalogues under the
# prefix's share/locale.
function(torvane_use_nls target)
  if(TORVANE_NLS)
    target_compile_definitions(${target} PRIVATE TORVANE_NLS=1
                               TORVANE_INSTALLED_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
    target_include_directories(${target} PRIVATE ${Intl_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE ${Intl_LIBRARIES})
  endif()
endfunction()
