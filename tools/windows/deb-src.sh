#!/usr/bin/env bash
# Debian's source entries (deb-src), which the Windows job needs to fetch the
# sources of libpng, libjpeg and expat (Debian ships no MinGW builds of them).
#
# usage: tools/windows/deb-src.sh present   exit 0 when apt knows Debian's source packages
#        tools/windows/deb-src.sh command   print one shell line that adds the entries (for root)
#        tools/windows/deb-src.sh add       add them (as root); the caller runs apt-get update
#
# The entries mirror the system's own Debian entries, in a file of their own.
set -euo pipefail

deb822=/etc/apt/sources.list.d/velmora-deb-src.sources
oneline=/etc/apt/sources.list.d/velmora-deb-src.list

present()
{
    # grep -q would close the pipe early, and pipefail would count apt-cache's SIGPIPE as no.
    apt-cache showsrc libpng1.6 2>/dev/null | grep '^Package:' > /dev/null
}

command_line()
{
    local files=() f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" && "$f" != "$deb822" ]] && grep -qi 'debian' "$f" && files+=("$f")
    done

    if (( ${#files[@]} > 0 )); then
        # Each stanza again, as deb-src; a blank line between files keeps the stanzas apart.
        echo "awk 'FNR == 1 && NR > 1 { print \"\" } { sub (/^Types:.*/, \"Types: deb-src\"); print }' ${files[*]} > $deb822"
    elif [[ -f /etc/apt/sources.list ]] && grep -q '^deb .*debian' /etc/apt/sources.list; then
        echo "sed -n 's/^deb \\(.*debian.*\\)/deb-src \\1/p' /etc/apt/sources.list > $oneline"
    else
        echo "printf 'Types: deb-src\\nURIs: http://deb.debian.org/debian\\nSuites: bookworm bookworm-updates\\nComponents: main\\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\\n' > $deb822"
    fi
}

case "${1:-}" in
    present) present ;;
    command) command_line ;;
    add)
        [[ $EUID -eq 0 ]] || { echo "deb-src: adding source entries takes root" >&2; exit 1; }
        # One set of entries only: apt warns about every entry it finds twice.
        rm -f "$deb822" "$oneline"
        eval "$(command_line)"
        ;;
    *) echo "usage: $0 present|command|add" >&2; exit 2 ;;
esac
