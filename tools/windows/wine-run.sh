#!/usr/bin/env bash
# Runs a Windows program under wine64 in a wine prefix of its own (created on
# first use), without wine's debug chatter; passes the exit code through.
# Uses the X display in DISPLAY when there is one (editors need it).
#
# usage: tools/windows/wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]
set -euo pipefail

if [[ $# -lt 3 || $1 != --prefix ]]; then
    echo "usage: $0 --prefix DIR PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

export WINEPREFIX=$(realpath -m "$2")
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs when the prefix is created, and no desktop
# integration: wine's menu builder would write menus, application entries and
# file types into the user's own HOME.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        # ctest may start several tests at once; one of them creates the prefix.
        flock 9
        if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
            wineboot --init > /dev/null 2>&1
            wineserver --wait
        fi
    ) 9> "$WINEPREFIX.lock"
fi

exec wine "$@"
