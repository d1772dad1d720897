# Cross-building for 64-bit Windows with Debian's MinGW-w64, the compilers with POSIX threads
# (std::thread and std::mutex need them). Used for Qt, ICU's users and the program alike
# (scripts/windows.sh).
#
# ESP_WINDOWS_ROOTS: folders holding Windows libraries built here (Qt, ICU, GoogleTest). They
# join the MinGW-w64 folder as the only places packages, libraries and headers are looked for,
# so nothing of the build machine's own can slip in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

set(ESP_WINDOWS_ROOTS "" CACHE STRING "Folders of Windows libraries built for this toolchain")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ESP_WINDOWS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
