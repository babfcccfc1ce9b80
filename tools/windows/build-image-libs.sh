#!/usr/bin/env bash
# Cross-builds static Windows x86-64 libpng and libjpeg(-turbo), which Debian's
# JUCE needs, and expat, which the plug-in reads XML with, into PREFIX from
# Debian's own source packages; Debian ships no MinGW builds of them. A second
# run with the same script is a no-op.
#
#   tools/windows/build-image-libs.sh PREFIX
#
# Needs: the MinGW-w64 posix compilers, cmake, dpkg-dev, and deb-src entries
# for Debian's archive (added here when run as root and missing).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi

prefix=$(realpath -m "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
src="$prefix/src"
stamp="$prefix/.image-libs"
recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -d' ' -f1)
jobs=$(nproc)

if [[ -f "$stamp" && "$(cat "$stamp")" == "$recipe" ]]; then
    echo "image libraries in $prefix are up to date"
    exit 0
fi

die()
{
    echo "build-image-libs: $*" >&2
    exit 1
}

# Unpacks a source package into $src/$1. A mirror can list a version whose
# files it no longer holds, so every listed version is tried, newest first.
fetch()
{
    local package=$1
    [[ -d "$src/$package" ]] && return 0

    local work="$src/download-$package"
    rm -rf "$work"
    mkdir -p "$work"

    local version
    for version in $(apt-cache madison "$package" | awk -F'|' '/Sources/ { gsub (/ /, "", $2); print $2 }' | sort -urV); do
        if (cd "$work" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1); then
            # apt has checked the files against the archive's signed index;
            # dpkg-source's own signature warning (no keyring) is only noise.
            local log
            log=$(dpkg-source -x "$work/${package}_${version#*:}.dsc" "$src/$package" 2>&1) \
                || { echo "$log" >&2; die "could not unpack $package $version"; }
            rm -rf "$work"
            echo "using $package $version"
            return 0
        fi
    done
    die "could not fetch the source package $package"
}

configure()
{
    cmake -S "$1" -B "$2" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${@:3}" >/dev/null
}

command -v x86_64-w64-mingw32-gcc-posix >/dev/null || die "x86_64-w64-mingw32-gcc-posix not found"
command -v dpkg-source >/dev/null || die "dpkg-source (dpkg-dev) not found"

if ! "$repo/tools/windows/deb-src.sh" present; then
    [[ $EUID -eq 0 ]] || die "no deb-src entries for Debian's archive; as root: $("$repo/tools/windows/deb-src.sh" command) && apt-get update"
    "$repo/tools/windows/deb-src.sh" add
    apt-get update -qq
fi
mkdir -p "$src" "$prefix/include" "$prefix/lib"
fetch libjpeg-turbo
fetch libpng1.6
fetch expat

# libjpeg: only the static library and the headers; SIMD would need nasm.
rm -rf "$src/build-jpeg"
configure "$src/libjpeg-turbo" "$src/build-jpeg" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cmake --build "$src/build-jpeg" --target jpeg-static -j "$jobs" >/dev/null
cp "$src/build-jpeg/libjpeg.a" "$prefix/lib/"
cp "$src/libjpeg-turbo/"{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$src/build-jpeg/jconfig.h" "$prefix/include/"

# JUCE includes jpeglib.h inside a namespace after <windows.h>, whose rpcndr.h
# already defines boolean globally; the Windows jconfig.h then skips its own
# typedef and JUCE's MinGW code finds no boolean in that namespace. The same
# unsigned char typedef, made unconditional, serves both and keeps the ABI.
sed -i -e '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h" \
    || die "unexpected jconfig.h: no boolean typedef"

# libpng: static library and headers, against MinGW's static zlib.
rm -rf "$src/build-png"
configure "$src/libpng1.6" "$src/build-png" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
cmake --build "$src/build-png" -j "$jobs" >/dev/null
cmake --install "$src/build-png" >/dev/null

[[ -f "$prefix/lib/libpng16.a" ]] || die "libpng16.a was not built"

# expat: the static library and its headers (users define XML_STATIC).
rm -rf "$src/build-expat"
configure "$src/expat/expat" "$src/build-expat" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
# Debian's security patches test "XML_DTD == 1", as its autotools build
# defines it; expat's CMake build defines it empty.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$src/build-expat/expat_config.h"
grep -q '^#define XML_DTD 1$' "$src/build-expat/expat_config.h" || die "unexpected expat_config.h: no XML_DTD"
cmake --build "$src/build-expat" -j "$jobs" >/dev/null
cmake --install "$src/build-expat" >/dev/null

[[ -f "$prefix/lib/libexpat.a" ]] || die "libexpat.a was not built"
# Only the libraries and headers are used from here on.
rm -rf "$src"
echo "$recipe" > "$stamp"
echo "image libraries installed in $prefix"
