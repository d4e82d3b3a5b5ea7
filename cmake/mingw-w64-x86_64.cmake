# Windows x86-64, the program we ship and test.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VQD_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
