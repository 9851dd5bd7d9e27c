# Cross-building the Windows (x86_64) programs on Debian with mingw-w64:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DSL_WINDOWS_DEPS=$(scripts/windows/windows-deps.sh) [-DSL_WINDOWS_WX=$(scripts/windows/windows-deps-wx.sh)]
# (scripts/windows/windows-build.sh does all of it, through the windows preset of CMakePresets.json). SL_WINDOWS_DEPS is the prefix with the libraries
# built by scripts/windows/windows-deps.sh; SL_WINDOWS_WX the one with wxWidgets for the window
# (without it the window is not built). Both may also come from the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour of the compilers: its C++ library has std::thread and std::mutex.
set(SL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${SL_MINGW_HOST}-windres)

if(NOT SL_WINDOWS_DEPS AND DEFINED ENV{SL_WINDOWS_DEPS})
  set(SL_WINDOWS_DEPS "$ENV{SL_WINDOWS_DEPS}")
endif()
if(NOT SL_WINDOWS_DEPS)
  message(FATAL_ERROR "No Windows libraries: pass -DSL_WINDOWS_DEPS=$(scripts/windows/windows-deps.sh)")
endif()
set(SL_WINDOWS_DEPS "${SL_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/windows/windows-deps.sh)")
if(NOT SL_WINDOWS_WX AND DEFINED ENV{SL_WINDOWS_WX})
  set(SL_WINDOWS_WX "$ENV{SL_WINDOWS_WX}")
endif()
set(SL_WINDOWS_WX "${SL_WINDOWS_WX}" CACHE PATH "Prefix of wxWidgets for Windows (scripts/windows/windows-deps-wx.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SL_WINDOWS_DEPS SL_WINDOWS_WX)

# Libraries and headers come only from the Windows side; programs (git, scdoc) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SL_MINGW_HOST} ${SL_WINDOWS_DEPS} ${SL_WINDOWS_WX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# wxWidgets is found through its wx-config, which programs are looked for on the host: name
# the Windows one, or the host's own (GTK) would be taken.
if(SL_WINDOWS_WX)
  set(wxWidgets_CONFIG_EXECUTABLE ${SL_WINDOWS_WX}/bin/wx-config CACHE FILEPATH "wx-config of wxWidgets for Windows" FORCE)
endif()

# The MinGW runtime (libstdc++, libgcc, winpthread) linked in: the .exe files need no DLLs
# but the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests and build-time tools run under Wine, in the prefix WINEPREFIX names (scripts/windows/wine-run).
get_filename_component(SL_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SL_WINE_RUN})
