#!/usr/bin/env bash
# Runs tools/package.sh twice and checks what it makes: the same bytes both times; the
# version of CMakeLists.txt's project() in every name and in the .deb; SHA256SUMS; the
# .deb's fields, its Depends (exactly the packages that hold the libraries the module
# links), its files (only its own, root's, no maintainer scripts), a machine-readable
# copyright file and lintian at its default level; the tarball's and the zip's contents;
# a 64-bit installer. The first run's files stay in WORK_DIR/dist for the install tests.
#
# usage: check-packages.sh LINUX_BUILD WINDOWS_BUILD WORK_DIR
set -uo pipefail
linux_build=$(realpath "${1:?usage: $0 LINUX_BUILD WINDOWS_BUILD WORK_DIR}")
windows_build=$(realpath "${2:?}")
work=$(realpath -m "${3:?}")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export LC_ALL=C
failures=0

fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work/dist" "$work/dist-again" "$work/tmp-again" "$work/look"
mkdir -p "$work/tmp-again" "$work/look"

# Both runs from the same commit time, though others may commit in between.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}

start=$SECONDS
"$repo/tools/package.sh" --linux-build "$linux_build" --windows-build "$windows_build" --dist "$work/dist" \
    || { echo "FAIL: tools/package.sh failed"; exit 1; }
echo "tools/package.sh: $((SECONDS - start)) s"
# The same modules again, from another temporary folder at a later time: neither may show.
TMPDIR=$work/tmp-again "$repo/tools/package.sh" --linux-build "$linux_build" --windows-build "$windows_build" \
    --dist "$work/dist-again" --no-build > /dev/null || { echo "FAIL: the second tools/package.sh failed"; exit 1; }

version=$(sed -n 's/^project *( *Velmora  *VERSION  *\([0-9.]*\)[ )].*/\1/p' "$repo/CMakeLists.txt")
[[ -n $version ]] || { echo "FAIL: no version in CMakeLists.txt"; exit 1; }
# The module reports the plug-in's own VERSION; it must be the project's.
plugin_version=$(sed -n '/^juce_add_plugin/,/)/s/^ *VERSION  *\([^ ]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ $plugin_version == "$version" || $plugin_version == '${PROJECT_VERSION}' ]] \
    || fail "juce_add_plugin's VERSION ($plugin_version) is not the project's ($version)"

deb=velmora_${version}_amd64.deb
tarball=Velmora-$version-linux-x86_64.tar.gz
setup=Velmora-$version-windows-x64-setup.exe
zip=Velmora-$version-windows-x64.zip
dist=$work/dist
for file in "$deb" "$tarball" "$setup" "$zip" SHA256SUMS; do
    if [[ ! -f $dist/$file ]]; then
        fail "missing: $file"
    elif ! cmp -s "$dist/$file" "$work/dist-again/$file"; then
        fail "$file differs between two runs"
    fi
    [[ -f $dist/$file ]] && printf '%10d  %s\n' "$(stat -c %s "$dist/$file")" "$file"
done
(( failures == 0 )) || { echo "$failures check(s) failed"; exit 1; }

# ---- SHA256SUMS --------------------------------------------------------------
listed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)
[[ $listed == "$(printf '%s\n' "$deb" "$tarball" "$setup" "$zip" | sort)" ]] \
    || fail "SHA256SUMS lists $(echo $listed), not exactly the four files"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"

# ---- The .deb ----------------------------------------------------------------
field()
{
    dpkg-deb -f "$dist/$deb" "$1"
}
[[ $(field Package) == velmora ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), not $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is $(field Architecture)"
for name in Pre-Depends Recommends Suggests Conflicts Breaks Replaces Provides; do
    [[ -z $(field "$name") ]] || fail "it has $name: $(field "$name")"
done

unpacked=$work/look/deb
dpkg-deb -x "$dist/$deb" "$unpacked"
dpkg-deb -e "$dist/$deb" "$work/look/control"
so=$unpacked/usr/lib/vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so
[[ -f $so ]] || fail "no /usr/lib/vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so"

# Depends: one package per library the module links (as this system resolves them), no more.
needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
resolved=$(ldd "$so")
owner()
{
    local path=$1 candidate
    for candidate in "$path" "$(realpath "$path")" "/usr$path"; do
        dpkg -S "$candidate" 2> /dev/null | cut -d: -f1 && return
    done
    echo "(nobody's: $path)"
}
direct_owners=$(for lib in $needed; do
                    path=$(awk -v n="$lib" '$1 == n && $2 == "=>" { print $3; exit }
                                            $1 ~ ("/" n "$") { print $1; exit }' <<< "$resolved")
                    if [[ -z $path ]]; then echo "(unresolved: $lib)"; else owner "$path"; fi
                done | sort -u)
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
echo "links: $(echo $needed)"
echo "Depends: $(field Depends)"
[[ $depends == "$direct_owners" ]] \
    || fail "Depends names $(echo $depends), the libraries it links come from $(echo $direct_owners)"

# Files: only its own, all root's, modes 0644 and 0755.
listing=$(dpkg-deb -c "$dist/$deb")
foreign=$(awk '{ print $6 }' <<< "$listing" \
          | grep -vE '^\./(usr/(lib/(vst3/(Velmora\.vst3/.*)?)?|share/(doc/(velmora/.*)?)?)?)?$')
[[ -z $foreign ]] || fail "files outside its folders: $foreign"
awk '$2 != "root/root" || ($1 != "-rw-r--r--" && $1 != "drwxr-xr-x")' <<< "$listing" | grep . \
    && fail "entries not root's or with other modes"
extra_control=$(ls "$work/look/control" | grep -vxE 'control|md5sums')
[[ -z $extra_control ]] || fail "control files beyond control and md5sums: $extra_control"
(cd "$unpacked" && md5sum --quiet -c "$work/look/control/md5sums") || fail "md5sums do not match"

copyright=$unpacked/usr/share/doc/velmora/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3' "$copyright" && grep -q '/usr/share/common-licenses/GPL-3' "$copyright" \
    || fail "the copyright file does not give GPL-3"
[[ -f $unpacked/usr/share/doc/velmora/changelog.gz ]] || fail "no changelog.gz"

lintian "$dist/$deb" > "$work/look/lintian.txt" 2>&1
status=$?
lintian_out=$(grep -v '^running with root privileges' "$work/look/lintian.txt")
if [[ -n $lintian_out || $status -ne 0 ]]; then
    echo "$lintian_out"
    fail "lintian is not clean"
fi

# ---- The tarball -------------------------------------------------------------
top=Velmora-$version-linux-x86_64
entries=$(tar -tzf "$dist/$tarball" | sort)
expected=$(printf '%s\n' "$top/" "$top/LICENSE" "$top/README" "$top/Velmora.vst3/" "$top/Velmora.vst3/Contents/" \
           "$top/Velmora.vst3/Contents/x86_64-linux/" "$top/Velmora.vst3/Contents/x86_64-linux/Velmora.so" | sort)
[[ $entries == "$expected" ]] || fail "the tarball holds: $(echo $entries)"
tar -tvzf "$dist/$tarball" | awk '$2 != "0/0"' | grep . && fail "tarball entries not owned by 0/0"
stamp=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
TZ=UTC tar --full-time -tvzf "$dist/$tarball" | grep -vF " $stamp " && fail "tarball entries not dated $stamp"
mkdir -p "$work/look/tar"
tar -C "$work/look/tar" -xzf "$dist/$tarball"
cmp -s "$work/look/tar/$top/Velmora.vst3/Contents/x86_64-linux/Velmora.so" "$so" \
    || fail "the tarball's module is not the .deb's"
cmp -s "$work/look/tar/$top/LICENSE" "$repo/LICENSE" || fail "the tarball's LICENSE is not the repository's"
grep -q "Velmora $version" "$work/look/tar/$top/README" || fail "the tarball's README does not name $version"

# ---- The zip -----------------------------------------------------------------
top=Velmora-$version-windows-x64
entries=$(unzip -Z1 "$dist/$zip" | sort)
expected=$(printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/README.txt" "$top/Velmora.vst3/" "$top/Velmora.vst3/Contents/" \
           "$top/Velmora.vst3/Contents/x86_64-win/" "$top/Velmora.vst3/Contents/x86_64-win/Velmora.vst3" | sort)
[[ $entries == "$expected" ]] || fail "the zip holds: $(echo $entries)"
mkdir -p "$work/look/zip"
unzip -q "$dist/$zip" -d "$work/look/zip"
cmp -s "$work/look/zip/$top/Velmora.vst3/Contents/x86_64-win/Velmora.vst3" \
       "$windows_build/Velmora_artefacts/Release/VST3/Velmora.vst3/Contents/x86_64-win/Velmora.vst3" \
    || fail "the zip's module is not the Windows build's"
grep -q "Velmora $version" "$work/look/zip/$top/README.txt" || fail "the zip's README.txt does not name $version"

# ---- The installer -------------------------------------------------------------
x86_64-w64-mingw32-objdump -f "$dist/$setup" | grep -q 'file format pei-x86-64' \
    || fail "the installer is not a 64-bit Windows program"
strings -el "$dist/$setup" | grep -qx "$version" || fail "the installer's version resource does not say $version"

rm -rf "$work/dist-again" "$work/tmp-again" "$work/look"
if (( failures > 0 )); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "packages OK: Velmora $version"
