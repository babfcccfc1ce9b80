#!/usr/bin/env bash
# Makes the release files from Release builds of the Linux and the Windows module:
#   velmora_VERSION_amd64.deb, Velmora-VERSION-linux-x86_64.tar.gz,
#   Velmora-VERSION-windows-x64-setup.exe (NSIS), Velmora-VERSION-windows-x64.zip, SHA256SUMS
# VERSION is the project() version in CMakeLists.txt. The same sources and builds give the
# same bytes: every time stamp is SOURCE_DATE_EPOCH (default: the last commit's time).
#
# usage: tools/package.sh [--linux-build DIR] [--windows-build DIR] [--dist DIR] [--no-build]
#   defaults: build, build-win, dist. A build folder that does not exist yet is
#   configured and built (tools/build-windows.sh for Windows); --no-build packages the
#   modules as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

linux_build=build
windows_build=build-win
dist=dist
build=true
while [[ $# -gt 0 ]]; do
    case "$1" in
        --linux-build) linux_build=${2:?}; shift 2 ;;
        --windows-build) windows_build=${2:?}; shift 2 ;;
        --dist) dist=${2:?}; shift 2 ;;
        --no-build) build=false; shift ;;
        *) echo "usage: $0 [--linux-build DIR] [--windows-build DIR] [--dist DIR] [--no-build]" >&2; exit 2 ;;
    esac
done
linux_build=$(realpath -m "$linux_build")
windows_build=$(realpath -m "$windows_build")
dist=$(realpath -m "$dist")

fail()
{
    echo "package: $*" >&2
    exit 1
}

tools/install-deps.sh build package

version=$(sed -n 's/^project *( *Velmora  *VERSION  *\([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no x.y.z version in CMakeLists.txt's project() line"

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2> /dev/null) \
        || fail "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

# ---- The modules -------------------------------------------------------------
# Quiet builds; a failing one shows the end of its output.
quietly()
{
    local log
    log=$(mktemp -t velmora-package-build.XXXXXX)
    if ! "$@" > "$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        fail "this failed: $*"
    fi
    rm -f "$log"
}

build_type()
{
    sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt"
}

if $build && [[ ! -f $linux_build/CMakeCache.txt ]]; then
    quietly cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
fi
[[ $(build_type "$linux_build") == Release ]] || fail "$linux_build is not a Release build"
if $build; then
    quietly cmake --build "$linux_build" --target Velmora_VST3 -j "$(tools/jobs.sh)"
fi

if $build && [[ ! -f $windows_build/CMakeCache.txt ]]; then
    quietly tools/build-windows.sh "$windows_build"
fi
[[ $(build_type "$windows_build") == Release ]] || fail "$windows_build is not a Release build"
if $build; then
    quietly cmake --build "$windows_build" --target Velmora_VST3 -j "$(tools/jobs.sh)"
fi

linux_bundle=$linux_build/Velmora_artefacts/Release/VST3/Velmora.vst3
windows_bundle=$windows_build/Velmora_artefacts/Release/VST3/Velmora.vst3
[[ -f $linux_bundle/Contents/x86_64-linux/Velmora.so ]] || fail "no Linux module in $linux_bundle"
[[ -f $windows_bundle/Contents/x86_64-win/Velmora.vst3 ]] || fail "no Windows module in $windows_bundle"

work=$(mktemp -d -t velmora-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir -p "$out"

# Same modes and times on every run, whatever the umask and clock of the build.
normalise()
{
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The copyright years: the first commit's to the release's.
years=$(date -d "@$SOURCE_DATE_EPOCH" +%Y)
first_year=$(git -C "$repo" log --reverse --format=%cd --date=format:%Y 2> /dev/null | sed -n 1p)
if [[ -n $first_year && $first_year != "$years" ]]; then
    years="$first_year-$years"
fi

from_template()
{
    sed -e "s/@VERSION@/$version/g" -e "s/@YEARS@/$years/g" \
        -e "s/@DATE@/$(date -R -d "@$SOURCE_DATE_EPOCH")/g" "$1"
}

crlf()
{
    sed 's/$/\r/'
}

# The Linux bundle, stripped as Debian strips its own shared objects.
mkdir -p "$work/linux"
cp -r "$linux_bundle" "$work/linux/"
so=$work/linux/Velmora.vst3/Contents/x86_64-linux/Velmora.so
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$so"
normalise "$work/linux"

# ---- velmora_VERSION_amd64.deb ---------------------------------------------------
deb=$work/deb
doc=$deb/usr/share/doc/velmora
mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$doc"
cp -r "$work/linux/Velmora.vst3" "$deb/usr/lib/vst3/"
from_template tools/packaging/copyright.in > "$doc/copyright"
from_template tools/packaging/changelog.in | gzip -9n > "$doc/changelog.gz"

# dpkg-shlibdeps wants a source tree with a control file to stand in.
mkdir -p "$work/shlibs/debian"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: amd64\n' > "$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$deb/usr/lib/vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so" \
          | sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || fail "dpkg-shlibdeps found no dependencies"

# dpkg's own measure: a KiB or part of one per file, one per folder.
installed_size=$(cd "$deb" && find usr -printf '%y %s\n' \
                 | awk '{ n += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print n }')
from_template tools/packaging/control.in \
    | sed -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" > "$deb/DEBIAN/control"
(cd "$deb" && find usr -type f | sort | xargs md5sum) > "$deb/DEBIAN/md5sums"
normalise "$deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/velmora_${version}_amd64.deb" > /dev/null

# ---- Velmora-VERSION-linux-x86_64.tar.gz --------------------------------------------
linux_top=Velmora-$version-linux-x86_64
mkdir -p "$work/tar/$linux_top"
cp -r "$work/linux/Velmora.vst3" "$work/tar/$linux_top/"
from_template tools/packaging/README-linux.txt.in > "$work/tar/$linux_top/README"
cp LICENSE "$work/tar/$linux_top/LICENSE"
normalise "$work/tar"
tar -C "$work/tar" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$linux_top" | gzip -9n > "$out/$linux_top.tar.gz"

# ---- The Windows files: the bundle, README.txt and LICENSE.txt -------------------
windows_top=Velmora-$version-windows-x64
win=$work/win/$windows_top
mkdir -p "$win"
cp -r "$windows_bundle" "$win/"
from_template tools/packaging/README-windows.txt.in | crlf > "$win/README.txt"
crlf < LICENSE > "$win/LICENSE.txt"
normalise "$work/win"

# ---- Velmora-VERSION-windows-x64.zip ------------------------------------------------
# zip keeps local DOS times (TZ=UTC above); -X leaves out the owner and extra time fields.
(cd "$work/win" && find "$windows_top" | sort | zip -X -9 -q "$out/$windows_top.zip" -@)

# ---- Velmora-VERSION-windows-x64-setup.exe ---------------------------------------
nsis=$work/nsis
mkdir -p "$nsis"
# Deepest first, so each folder is empty when its RMDir comes.
(cd "$win" && find Velmora.vst3 -depth) | while read -r path; do
    winpath="\$COMMONFILES64\\VST3\\${path//\//\\}"
    if [[ -d $win/$path ]]; then
        echo "RMDir \"$winpath\""
    else
        echo "Delete \"$winpath\""
    fi
done > "$nsis/uninstall-list.nsh"
size_kb=$(find "$win/Velmora.vst3" -type f -printf '%s\n' | awk '{ n += $1 } END { print int((n + 1023) / 1024) }')
makensis -V2 -NOCD \
    "-DVERSION=$version" "-DVERSION_QUAD=$version.0" "-DBUNDLE=$win/Velmora.vst3" \
    "-DLICENSE=$win/LICENSE.txt" "-DUNINSTALL_LIST=$nsis/uninstall-list.nsh" "-DSIZE_KB=$size_kb" \
    "-DOUTFILE=$out/$windows_top-setup.exe" tools/packaging/velmora.nsi > "$nsis/makensis.log" \
    || { cat "$nsis/makensis.log" >&2; fail "makensis failed"; }

# ---- SHA256SUMS -----------------------------------------------------------------
files=("velmora_${version}_amd64.deb" "$linux_top.tar.gz" "$windows_top-setup.exe" "$windows_top.zip")
(cd "$out" && sha256sum "${files[@]}") > "$out/SHA256SUMS"

mkdir -p "$dist"
for file in "${files[@]}" SHA256SUMS; do
    mv -f "$out/$file" "$dist/$file"
done
(cd "$dist" && ls -l "${files[@]}" SHA256SUMS | awk '{ printf "%10d  %s\n", $5, $NF }')
echo "Velmora $version packages in $dist"
