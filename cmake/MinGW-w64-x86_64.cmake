# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC. The posix
# thread model, because libstdc++'s std::thread and std::mutex need it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers only from the MinGW tree and the dependency cache, so
# that nothing built for Linux in /usr is ever linked; programs (moc, uic) from
# the build machine. VELLMORA_WINDOWS_CACHE comes from scripts/windows.sh.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{VELLMORA_WINDOWS_CACHE})
    list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{VELLMORA_WINDOWS_CACHE}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
