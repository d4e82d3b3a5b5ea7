# Cross-build for Windows with mingw-w64. Included by the per-target toolchain files, which set
# VQD_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)

# The posix thread model, so that std::thread, std::mutex and std::condition_variable work.
set(CMAKE_C_COMPILER ${VQD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VQD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${VQD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${VQD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VQD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing but Windows' own DLLs may sit beside a program: the C++ run-time, libgcc and
# winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
