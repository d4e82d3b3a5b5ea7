# The shipped Windows program imports Windows' own DLLs only: the C++ run-time, libgcc and
# winpthread are linked in, and the display's libraries (FTD2XX.dll, StCamD.dll, StUSBD.dll) are
# loaded at run time, so a missing one is told to the user instead of stopping the loader.
#
#   cmake -DOBJDUMP=... -DPROGRAM=... -P windows_imports_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} imports nothing: not the program expected")
endif()
set(system_dlls advapi32.dll bcrypt.dll cfgmgr32.dll comctl32.dll gdi32.dll kernel32.dll
    msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll user32.dll version.dll
    ucrtbase.dll)
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST system_dlls AND NOT dll_lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which is not one of Windows' own DLLs")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
