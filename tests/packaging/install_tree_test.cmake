# cmake --install into a scratch prefix puts the program, its manual page, its completion, the
# udev rule and the package's documents in their places below that prefix, and nothing else
# (the tools only when the build was asked to install them); the rule there carries the FX3 ids the program was built with.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DFX3_VENDOR=04b4 -DFX3_PRODUCT=00f1 [-DTOOLS=ON] -P install_tree_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/prefix
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${SCRATCH}/prefix ${SCRATCH}/prefix/*)
list(SORT installed)
set(expected
    bin/vqd-display-fw-updater
    lib/udev/rules.d/70-vqd-display.rules
    share/bash-completion/completions/vqd-display-fw-updater
    share/doc/vqd-display-fw-updater/changelog.Debian.gz
    share/doc/vqd-display-fw-updater/copyright
    share/man/man1/vqd-display-fw-updater.1.gz)
if(TOOLS)
  list(APPEND expected bin/vqd-image-tool bin/vqd-sim)
endif()
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "installed below the prefix:\n  ${got}\nexpected:\n  ${want}")
endif()

# The rule opens the very FX3 the program looks for.
file(READ ${SCRATCH}/prefix/lib/udev/rules.d/70-vqd-display.rules rule)
if(NOT rule MATCHES "ATTR{idVendor}==\"${FX3_VENDOR}\", ATTR{idProduct}==\"${FX3_PRODUCT}\", TAG\\+=\"uaccess\"")
  message(FATAL_ERROR "the rule does not open the FX3 ${FX3_VENDOR}:${FX3_PRODUCT}:\n${rule}")
endif()
execute_process(COMMAND ${SCRATCH}/prefix/bin/vqd-display-fw-updater --help
                OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT usage MATCHES "default ${FX3_VENDOR}:${FX3_PRODUCT}\\)")
  message(FATAL_ERROR "the installed program's --help (${rc}) names another FX3 default:\n${usage}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
