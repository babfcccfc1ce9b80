#!/usr/bin/env bash
# Installs the Debian packages a task needs, when any are missing.
# usage: tools/install-deps.sh [--check] GROUP...
# As root it installs them; otherwise it prints the one line to run as root.
# --check installs and prints nothing: the exit status says whether anything is missing.
# The group "sources" stands for Debian's source entries (deb-src), which the Windows job
# fetches libpng, libjpeg and expat from.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi

packages_for ()
{
    case "$1" in
        build)   echo "cmake ninja-build g++ pkg-config patch juce-modules-source juce-tools libfreetype-dev libfontconfig1-dev libexpat1-dev libx11-dev" ;;
        test)    echo "googletest libgtest-dev xvfb xauth xdotool x11-xserver-utils x11-utils openbox clang-format git" ;;
        windows) echo "g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev" ;;
        docs)    echo "python3-numpy gnuplot-nox" ;;
        bench)   echo "lsp-plugins-lv2 zam-plugins calf-plugins x42-plugins valgrind linux-perf gnuplot-nox" ;;
        fuzz)    echo "clang-14 libclang-rt-14-dev" ;;
        stress)  echo "stress-ng" ;;
        artwork) echo "povray imagemagick python3-numpy python3-pil fonts-urw-base35" ;;
        daw)     echo "ardour openbox wmctrl xvfb xdotool" ;;
        sources) echo "" ;;
        package) echo "nsis lintian debootstrap zip unzip dpkg-dev binutils" ;;
        *) echo "install-deps: unknown group '$1'" >&2; exit 2 ;;
    esac
}

# Ardour recommends its video timeline (ffmpeg and more); its headless tools need none of it.
without_recommends=" ardour "

wanted=()
for group in "$@"; do
    read -r -a list <<< "$(packages_for "$group")"
    wanted+=("${list[@]}")
done

missing=()
for package in "${wanted[@]}"; do
    # Groups share packages; each is asked for once.
    [[ " ${missing[*]} " == *" $package "* ]] && continue
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

need_sources=false
if [[ " $* " == *" sources "* ]] && ! "$here/windows/deb-src.sh" present; then
    need_sources=true
fi

[ ${#missing[@]} -eq 0 ] && ! $need_sources && exit 0
$check && exit 1

plain=()
lean=()
for package in "${missing[@]}"; do
    if [[ "$without_recommends" == *" $package "* ]]; then lean+=("$package"); else plain+=("$package"); fi
done

if [ "$(id -u)" -ne 0 ]; then
    # Everything in one line: source entries, the package lists, then the packages.
    # A minimal system has no sudo; the line works from any root shell.
    line="apt-get update"
    what="Debian packages"
    if $need_sources; then
        line="$("$here/windows/deb-src.sh" command) && $line"
        what="Debian's source entries (deb-src) and packages"
    fi
    # Nothing to answer, as when run as root here: tzdata, for one, asks on a minimal system.
    [ ${#plain[@]} -eq 0 ] || line+=" && DEBIAN_FRONTEND=noninteractive apt-get install -y ${plain[*]}"
    [ ${#lean[@]} -eq 0 ] || line+=" && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${lean[*]}"
    echo "Missing $what. As root (su -, or sudo -i), run this one line:" >&2
    echo "  $line" >&2
    exit 1
fi

# apt and dpkg talk a lot; keep it in a log and show it only when something fails.
log="$(mktemp -t velmora-apt.XXXXXX)"
if $need_sources; then
    echo "Adding Debian's source entries (deb-src), for the Windows job"
    "$here/windows/deb-src.sh" add
fi
[ ${#missing[@]} -eq 0 ] || echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -qq \
        && { [ ${#plain[@]} -eq 0 ] || apt-get install -y -qq "${plain[@]}"; } \
        && { [ ${#lean[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${lean[@]}"; }; } > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "install-deps: apt-get failed; the whole log is $log" >&2
    exit 1
fi
rm -f "$log"
