#!/usr/bin/env bash
# The .deb in a fresh minimal Debian (debootstrap minbase, in a chroot): apt-get installs
# it with what it depends on from Debian's archive; the installed module finds every
# library it links inside the chroot; the render tool, run inside the chroot, renders
# the demo through the installed bundle to the same samples as outside; apt-get remove
# leaves no file of it behind. Needs root and Debian's archive; skips (77) without root.
# The minbase system is kept as a tarball in CACHE_DIR, so only the first run bootstraps.
#
# usage: debian-chroot.sh DIST_DIR WORK_DIR CACHE_DIR RENDER_TOOL
set -uo pipefail
dist=$(realpath "${1:?usage: $0 DIST_DIR WORK_DIR CACHE_DIR RENDER_TOOL}")
work=$(realpath -m "${2:?}")
cache=$(realpath -m "${3:?}")
render=$(realpath "${4:?}")
suite=bookworm
mirror=http://deb.debian.org/debian

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: a chroot takes root"
    exit 77
fi
deb=$(ls "$dist"/velmora_*_amd64.deb 2> /dev/null)
[[ -f $deb ]] || { echo "FAIL: no .deb in $dist"; exit 1; }

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

start=$SECONDS
tarball=$cache/$suite-minbase.tar.gz
if [[ ! -f $tarball ]]; then
    mkdir -p "$cache"
    fresh=$(mktemp -d "$cache/bootstrap.XXXXXX")
    if ! debootstrap --variant=minbase "$suite" "$fresh/root" "$mirror" > "$fresh/log" 2>&1; then
        tail -n 20 "$fresh/log"
        rm -rf --one-file-system "$fresh"
        echo "FAIL: debootstrap failed"
        exit 1
    fi
    # gzip -1: a third of the size, and quick both ways.
    tar -C "$fresh/root" -cf - . | gzip -1 > "$tarball.part" && mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$fresh"
    echo "bootstrapped $suite minbase: $((SECONDS - start)) s"
fi

root=$work/root
rm -rf --one-file-system "$work"
mkdir -p "$root"
tar -C "$root" -xzf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

# The render tool with just the libraries it needs that the chroot lacks (X11, which the
# module itself does not link), in a folder of its own.
tool=$root/opt/velmora-render
mkdir -p "$tool/lib"
cp "$render" "$tool/velmora-render"
for round in 1 2 3 4 5 6; do
    missing=$(chroot "$root" env LD_LIBRARY_PATH=/opt/velmora-render/lib ldd /opt/velmora-render/velmora-render \
              | awk '/not found/ { print $1 }')
    [[ -z $missing ]] && break
    for name in $missing; do
        path=$(ldd "$render" | awk -v name="$name" '$1 == name { print $3 }')
        [[ -z $path ]] && path=$(ldconfig -p | awk -v name="$name" '$1 == name && /x86-64/ { print $NF; exit }')
        [[ -n $path ]] && cp -L "$path" "$tool/lib/$name"
    done
done

# What the chroot holds, apt's and dpkg's own records and caches aside.
snapshot='find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp'
snapshot+=' -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg'
snapshot+=' -o -path /opt/velmora-render \) -prune -o -print | LC_ALL=C sort'
name=${deb##*/}

# A mount namespace of its own: /proc is gone with it, whatever happens here.
unshare --mount --propagation private bash -s "$root" "$name" "$snapshot" > "$work/chroot.log" 2>&1 <<'EOF'
set -uo pipefail
root=$1 name=$2 snapshot=$3
mount -t proc proc "$root/proc" || exit 1
in_root()
{
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_root apt-get update -qq || exit 1
echo "== install"
in_root apt-get install -y --no-install-recommends "/tmp/$name" || exit 1
in_root dpkg-query -W -f='${Status} ${Version}\n' velmora
in_root dpkg -L velmora > "$root/tmp/owned.txt"
in_root sh -c "$snapshot" > "$root/tmp/installed.txt"
echo "== ldd"
in_root ldd /usr/lib/vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so
echo "== render"
in_root env LD_LIBRARY_PATH=/opt/velmora-render/lib /opt/velmora-render/velmora-render \
    --plugin /usr/lib/vst3/Velmora.vst3 --demo /tmp/demo.wav
echo "render status $?"
echo "== remove"
in_root apt-get remove -y velmora || exit 1
in_root dpkg-query -W -f='${Status}\n' velmora
in_root sh -c "$snapshot" > "$root/tmp/removed.txt"
ls "$root/var/lib/dpkg/info/" | grep '^velmora\.' > "$root/tmp/dpkg-info.txt"
# Folders of its list that remain belong to other packages.
while read -r path; do
    if [[ $path != /. && -d $root$path ]] && ! in_root dpkg -S "$path" > /dev/null 2>&1; then
        echo "$path"
    fi
done < "$root/tmp/owned.txt" > "$root/tmp/unowned-left.txt"
exit 0
EOF
status=$?
echo "chroot steps: $((SECONDS - start)) s"
sed -n '/^== /p; /^Velmora\|^velmora\|status\|=>\|installed\|Depends\|not found/p' "$work/chroot.log" | head -n 40
[[ $status -eq 0 ]] || { tail -n 30 "$work/chroot.log"; echo "FAIL: the chroot steps stopped ($status)"; exit 1; }

t=$root/tmp
grep -q '^install ok installed' "$work/chroot.log" || fail "apt-get did not install the package"
grep 'not found' "$work/chroot.log" | grep -v 'velmora-render' > /dev/null \
    && fail "the installed module links a library its dependencies do not bring"
grep -qx 'render status 0' "$work/chroot.log" || fail "the render tool failed on the installed bundle"

# The same render outside, through the bundle as the package holds it.
dpkg-deb -x "$deb" "$work/unpacked"
"$render" --plugin "$work/unpacked/usr/lib/vst3/Velmora.vst3" --demo "$work/outside.wav" > /dev/null \
    || fail "the render tool failed outside the chroot"
cmp -s "$t/demo.wav" "$work/outside.wav" || fail "the render inside the chroot differs from the one outside"

grep -vE '^/usr/lib/vst3/Velmora\.vst3(/.*)?$|^/usr/share/doc/velmora(/.*)?$|^/(\.|usr|usr/lib|usr/lib/vst3|usr/share|usr/share/doc)$' \
    "$t/owned.txt" > "$t/outside-own.txt"
[[ -s $t/outside-own.txt ]] && fail "the package owns paths outside its folders: $(cat "$t/outside-own.txt")"
gone=$(LC_ALL=C comm -23 "$t/installed.txt" "$t/removed.txt")
new=$(LC_ALL=C comm -13 "$t/installed.txt" "$t/removed.txt")
left=$(LC_ALL=C sort "$t/owned.txt" | LC_ALL=C comm -12 - "$t/removed.txt" | while read -r p; do
           [[ -d $root$p ]] || echo "$p"; done)
[[ -z $left ]] || fail "files left behind by apt-get remove: $left"
[[ -s $t/unowned-left.txt ]] && fail "folders left behind that no package owns: $(cat "$t/unowned-left.txt")"
[[ -s $t/dpkg-info.txt ]] && fail "dpkg still keeps: $(cat "$t/dpkg-info.txt")"
[[ -z $new ]] || fail "apt-get remove added files: $new"
extra=$(grep -vxF -f "$t/owned.txt" <<< "$gone")
[[ -z $extra ]] || fail "apt-get remove took away files that were not the package's: $extra"
echo "removed: $(wc -l <<< "$gone") paths"

if (( failures > 0 )); then
    echo "$failures check(s) failed"
    exit 1
fi
rm -rf --one-file-system "$work"
echo "Debian chroot OK: $((SECONDS - start)) s"
