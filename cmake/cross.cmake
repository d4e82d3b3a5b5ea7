# What a cross build for Windows needs beyond the native one: a Wine to run its programs, and
# GoogleTest built for the target.

# ctest, the test discovery and custom commands run the target's programs through Wine, in a
# prefix of this build tree. A 32-bit program needs a Wine that runs 32-bit programs; Debian's
# wine64 alone does not (its loader for them, /usr/lib/wine/wine, comes with wine32).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VQD_WINE wine)
  set(wine_missing "")
  if(NOT VQD_WINE)
    set(wine_missing "no Wine on this machine to run the Windows tests")
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND EXISTS /usr/lib/wine/wine64
         AND NOT EXISTS /usr/lib/wine/wine)
    set(wine_missing "no 32-bit Wine (wine32) on this machine to run the 32-bit Windows tests")
  endif()
  if(wine_missing)
    message(STATUS "Windows tests are built, not run: ${wine_missing}")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run --unavailable
                                      "${wine_missing}")
    set(VQD_TESTS_RUNNABLE OFF)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run
                                      ${CMAKE_BINARY_DIR}/wine-prefix)
    set(VQD_TESTS_RUNNABLE ON)
  endif()
else()
  set(VQD_TESTS_RUNNABLE ON)
endif()

# GoogleTest is packaged for the build machine only; build it from Debian's sources instead.
function(vqd_googletest_from_source)
  set(src /usr/src/googletest)
  if(NOT EXISTS ${src}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${src} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${src} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    # Its own warnings are not ours to fix.
    target_compile_options(${lib} PRIVATE -Wno-error)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endfunction()
