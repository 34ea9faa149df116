# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads: std::thread and Qt need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KT_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KT_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KT_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
# Named here since CMake does not derive them from a compiler name ending in -posix.
set(CMAKE_STRIP ${KT_MINGW_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KT_MINGW_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_NM ${KT_MINGW_TRIPLET}-gcc-nm-posix CACHE FILEPATH "")

# Headers and libraries come from the MinGW sysroot and the prefix of the cross-built libraries
# (KT_WINDOWS_PREFIX); programs (moc, rcc, the host Qt's tools) from the host. try_compile projects
# are given the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KT_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${KT_MINGW_TRIPLET} ${KT_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
