# vqd_library(NAME DIR [DEPS ...]): one static library per folder, from every .cpp in it.
# Headers are included by their path from the repository root ("images/aes_cipher.h").
function(vqd_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.S)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vqd_test(NAME DIR [GUI] [DEPS ...] [NOT_ON_WINDOWS FILE ...] [THREADED FILTER] [EMULATOR CMD ...]):
# one GoogleTest program per test folder; the files named after NOT_ON_WINDOWS test code that
# only the Linux build has. EMULATOR, in a cross build, starts the program (its listing and its
# runs) instead of the build's Wine runner. THREADED names, as a GoogleTest filter, the cases
# that run threads against each
# other: a ThreadSanitizer build runs those alone, labelled "threads", and leaves out the
# programs without any. GUI: a Windows test program that shows windows; under Wine it runs with an
# X server of its own (cmake/wine-run-gui), one case at a time, labelled "gui".
# A parametrised case is listed under the name its suite gives its parameter, without
# GoogleTest's print of the parameter's value (for a struct, a dump of its bytes): NO_PRETTY_VALUES.
function(vqd_test name dir)
  cmake_parse_arguments(ARG "GUI" "THREADED" "DEPS;NOT_ON_WINDOWS;EMULATOR" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(WIN32)
    foreach(file ${ARG_NOT_ON_WINDOWS})
      list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${dir}/${file})
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARG_EMULATOR AND CMAKE_CROSSCOMPILING AND VQD_TESTS_RUNNABLE)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
  endif()
  set(bin_dir ${CMAKE_BINARY_DIR}/bin)
  if(VQD_SANITIZE STREQUAL "thread")
    if(NOT ARG_THREADED)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         TEST_FILTER ${ARG_THREADED}
                         PROPERTIES ENVIRONMENT "VQD_BIN_DIR=${bin_dir}" LABELS threads)
  elseif(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "VQD_BIN_DIR=${bin_dir}")
  elseif(VQD_TESTS_RUNNABLE AND ARG_GUI)
    # Windows need a display: each case gets an X server and a Wine session of its own, in a
    # prefix kept for such programs, and they take turns.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "${CMAKE_SOURCE_DIR}/cmake/wine-run-gui;${CMAKE_BINARY_DIR}/wine-prefix-gui")
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "VQD_BIN_DIR=Z:${bin_dir}" RESOURCE_LOCK wine-gui
                                    LABELS gui)
  elseif(VQD_TESTS_RUNNABLE)
    # Under Wine the build tree is on drive Z:, and the tests hand the path to cmd.exe.
    # Listing the cases means starting Wine: do it when ctest runs, not in every build.
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "VQD_BIN_DIR=Z:${bin_dir}"
                                    FIXTURES_REQUIRED wine-session)
  else()
    # Nothing here runs the program: one entry per program says so.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# vqd_unicode_entry(TARGET): a Windows program whose entry point takes wide arguments (wmain or
# wWinMain), so that file names and texts reach it as the user typed them. Nothing elsewhere.
function(vqd_unicode_entry target)
  if(WIN32)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()

# The Windows program's file name. A 64-bit program cannot load a 32-bit library, so both are
# released side by side: the 32-bit one carries -x86.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VQD_WIN32_PROGRAM_NAME vqd-display-fw-updater-x86)
  # The program's resource script names its file by this (both the program and the resource
  # test compile the script).
  set(VQD_WIN32_RC_DEFINITIONS VQD_PROGRAM_X86)
else()
  set(VQD_WIN32_RC_DEFINITIONS "")
  set(VQD_WIN32_PROGRAM_NAME vqd-display-fw-updater)
endif()
