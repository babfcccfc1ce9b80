# Cross-builds the Windows x86-64 module on Debian with MinGW-w64.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELMORA_WINDOWS_DEPS=<prefix of tools/windows/build-image-libs.sh> ...
#
# tools/build-windows.sh does all of this.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (VELMORA_MINGW_TRIPLE x86_64-w64-mingw32)

# The win32 thread model lacks std::thread and std::mutex, which JUCE needs.
set (CMAKE_C_COMPILER   ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${VELMORA_MINGW_TRIPLE}-windres)

# Toolchain files are read again for every try_compile, where cache entries of
# the outer project are not visible; the environment is.
if (NOT DEFINED VELMORA_WINDOWS_DEPS AND DEFINED ENV{VELMORA_WINDOWS_DEPS})
    set (VELMORA_WINDOWS_DEPS "$ENV{VELMORA_WINDOWS_DEPS}")
endif()
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WINDOWS_DEPS)

set (CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE} ${VELMORA_WINDOWS_DEPS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake package and its juceaide run on the build machine, so the
# package is taken from the host rather than from the Windows root.
if (NOT JUCE_DIR)
    file (GLOB velmoraHostJuce LIST_DIRECTORIES true /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
    if (velmoraHostJuce)
        list (GET velmoraHostJuce 0 velmoraHostJuce)
        set (JUCE_DIR "${velmoraHostJuce}" CACHE PATH "JUCE's CMake package on the build machine")
    endif()
endif()

# Test programs run on the build machine under wine (ctest, test discovery).
get_filename_component (velmoraRepo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set (CMAKE_CROSSCOMPILING_EMULATOR
    "${velmoraRepo}/tools/windows/wine-run.sh" --prefix "${CMAKE_BINARY_DIR}/wineprefix")

# A module that needs no MinGW runtime DLLs next to it.
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")

# Windows debuggers read PDB files, not the COFF symbol table, which would
# nearly double the size of the released module.
set (CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set (CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# Debian's JUCE compiles without its bundled zlib, libpng and libjpeg; these are
# the static Windows builds of them (libpng needs zlib after it).
if (VELMORA_WINDOWS_DEPS)
    set (CMAKE_C_STANDARD_INCLUDE_DIRECTORIES   "${VELMORA_WINDOWS_DEPS}/include")
    set (CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${VELMORA_WINDOWS_DEPS}/include")
    set (VELMORA_WINDOWS_IMAGE_LIBS
        "${VELMORA_WINDOWS_DEPS}/lib/libpng16.a"
        "${VELMORA_WINDOWS_DEPS}/lib/libjpeg.a"
        "/usr/${VELMORA_MINGW_TRIPLE}/lib/libz.a")
endif()
