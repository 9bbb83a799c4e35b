# Where Qt `major` keeps its plugins, relative to the install prefix where
# it lies under Qt's own prefix: the Qt image-format plugins go into its
# imageformats folder, and Okular's generators into a folder of Okular's.
# Asked of Qt 5's qmake, or of Qt 6's CMake package, which the caller has
# found.
include_guard(GLOBAL)
function(torvane_qt_plugins_dir major out)
  if(major EQUAL 5)
    get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_PREFIX OUTPUT_VARIABLE prefix
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_PLUGINS OUTPUT_VARIABLE plugins
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    set(prefix ${QT6_INSTALL_PREFIX})
    set(plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
  endif()
  string(FIND "${plugins}" "${prefix}/" under_prefix)
  if(under_prefix EQUAL 0)
    file(RELATIVE_PATH plugins "${prefix}" "${plugins}")
  endif()
  set(${out} ${plugins} PARENT_SCOPE)
endfunction()
