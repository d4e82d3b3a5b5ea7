# Every Windows program of the build imports Windows' own DLLs only: never a stand-in, never a
# run-time of the compiler, never a DLL that the build itself makes. The libraries of the
# display (FTD2XX.dll, StCamD.dll, StUSBD.dll) are loaded at run time, not imported, so a missing
# one is told to the user instead of stopping the loader. The program we ship (SHIPPED, its file
# name) is held closer still: it imports from a short list of DLLs that every Windows has.
#   cmake -DOBJDUMP=... -DBIN_DIR=... [-DSHIPPED=NAME.exe] -P system_imports_test.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB programs ${BIN_DIR}/*.exe)
if(NOT programs)
  message(FATAL_ERROR "no programs in ${BIN_DIR}")
endif()
file(GLOB_RECURSE built_dlls ${BIN_DIR}/*.dll)
set(forbidden ftd2xx.dll stcamd.dll stusbd.dll)
foreach(dll ${built_dlls})
  get_filename_component(name ${dll} NAME)
  string(TOLOWER ${name} name)
  list(APPEND forbidden ${name})
endforeach()

set(system_dlls advapi32.dll bcrypt.dll cfgmgr32.dll comctl32.dll gdi32.dll kernel32.dll
    msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll user32.dll version.dll
    ucrtbase.dll)

set(failures "")
if(SHIPPED AND NOT EXISTS ${BIN_DIR}/${SHIPPED})
  string(APPEND failures "the shipped program ${BIN_DIR}/${SHIPPED} is not there\n")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT imports)
    string(APPEND failures "${program}: no imports found\n")
  endif()
  foreach(line ${imports})
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    list(FIND forbidden ${lower} found)
    get_filename_component(program_name ${program} NAME)
    if(found GREATER -1 OR lower MATCHES "^lib")
      string(APPEND failures "${program} imports ${name}\n")
    elseif(program_name STREQUAL SHIPPED AND NOT lower IN_LIST system_dlls
           AND NOT lower MATCHES "^api-ms-win-")
      string(APPEND failures "${program} imports ${name}, which is not one of Windows' own DLLs\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Windows programs import DLLs that Windows does not have:\n${failures}")
endif()
