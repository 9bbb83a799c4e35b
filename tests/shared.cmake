# What the tests, the fuzzers and the benchmarks share, included by the
# root so that every folder sees it: the front ends' tests are added from
# their own folders (src/qt, src/viewer, src/glycin), and the fuzzers and
# the benchmarks use the fakes in a build without the suite.

# The shared fakes and pictures need the core alone, with its names part
# for the case rule; a test that uses the file system's fakes
# (support/file_fakes.h) names the files part itself.
torvane_part_dir(support ${CMAKE_CURRENT_LIST_DIR}/support)
set_property(GLOBAL PROPERTY TORVANE_PART_USES_support common names)

# The end-to-end tests run the programs this build makes, or, with a prefix
# here, those installed under it, with their desktop files: the Debian
# package's own test sets /usr.
set(TORVANE_TEST_PREFIX "" CACHE PATH
    "Run the end-to-end tests on the programs installed under this prefix")
if(TORVANE_TEST_PREFIX)
  set(tested_torvane "${TORVANE_TEST_PREFIX}/bin/torvane")
  set(tested_torvane_png "${TORVANE_TEST_PREFIX}/bin/torvane-png")
  set(tested_share "${TORVANE_TEST_PREFIX}/share")
else()
  set(tested_torvane "$<TARGET_FILE:torvane>")
  set(tested_torvane_png "$<TARGET_FILE:torvane-png>")
  set(tested_share "${PROJECT_SOURCE_DIR}/share")
endif()

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from its package, or else built from the sources that
  # Debian's googletest package puts in /usr/src/googletest. Found here, in
  # the root's scope, since the imported targets of a package are seen
  # only below the folder that found it.
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    target_compile_options(gtest PRIVATE -w)
    target_compile_options(gtest_main PRIVATE -w)
    # Newer sources define the namespaced names themselves.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  elseif(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest was not found: install libgtest-dev, "
                        "or configure with -DBUILD_TESTING=OFF")
  endif()
  include(GoogleTest)
endif()
