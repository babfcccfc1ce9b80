#!/usr/bin/env bash
# Installs the Debian packages a task needs, when any are missing.
# usage: tools/install-deps.sh GROUP...
# As root it installs them; otherwise it prints the one apt-get line to run.
set -euo pipefail

packages_for ()
{
    case "$1" in
        build)   echo "cmake ninja-build g++ pkg-config patch juce-modules-source juce-tools libfreetype-dev libfontconfig1-dev libexpat1-dev libx11-dev" ;;
        test)    echo "googletest libgtest-dev xvfb xauth xdotool x11-xserver-utils" ;;
        windows) echo "g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev" ;;
        docs)    echo "python3-numpy gnuplot-nox" ;;
        bench)   echo "lsp-plugins-lv2 zam-plugins calf-plugins x42-plugins valgrind linux-perf gnuplot-nox" ;;
        fuzz)    echo "clang-14 libclang-rt-14-dev" ;;
        artwork) echo "povray imagemagick python3-numpy python3-pil fonts-urw-base35" ;;
        daw)     echo "ardour" ;;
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
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    # A minimal system has no sudo; the line works from any root shell.
    echo "Missing Debian packages. Install them as root with:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
fi

# apt and dpkg talk a lot; keep it in a log and show it only when something fails.
log="$(mktemp -t velmora-apt.XXXXXX)"
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
plain=()
lean=()
for package in "${missing[@]}"; do
    if [[ "$without_recommends" == *" $package "* ]]; then lean+=("$package"); else plain+=("$package"); fi
done
if ! { apt-get update -qq \
        && { [ ${#plain[@]} -eq 0 ] || apt-get install -y -qq "${plain[@]}"; } \
        && { [ ${#lean[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${lean[@]}"; }; } > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "install-deps: apt-get failed; the whole log is $log" >&2
    exit 1
fi
rm -f "$log"
