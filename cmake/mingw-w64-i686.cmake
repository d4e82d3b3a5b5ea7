# Windows x86 (32-bit), for a machine whose camera library exists only as a 32-bit DLL.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VQD_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
