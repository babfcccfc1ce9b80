#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix: installs silently (/S) exactly the
# bundle from the zip into Common Files\VST3, an uninstaller and an Add/Remove Programs
# entry in the 64-bit registry; installs again over itself; Steinberg's validator passes
# on the installed bundle; the uninstaller (/S) removes every file and folder it added
# and the entry. The validator part skips itself (exit 77 at the end) without the
# shared validators.
#
# usage: windows-installer.sh DIST_DIR WORK_DIR VALIDATORS_DIR
set -uo pipefail
dist=$(realpath "${1:?usage: $0 DIST_DIR WORK_DIR VALIDATORS_DIR}")
work=$(realpath -m "${2:?}")
validators=${3:?}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
failures=0

fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

setup=$(ls "$dist"/Velmora-*-windows-x64-setup.exe 2> /dev/null)
zip=$(ls "$dist"/Velmora-*-windows-x64.zip 2> /dev/null)
[[ -f $setup && -f $zip ]] || { echo "FAIL: no installer and zip in $dist"; exit 1; }
version=${zip##*/Velmora-}
version=${version%-windows-x64.zip}

prefix=$work/wineprefix
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$prefix
wine_run()
{
    "$repo/tools/windows/wine-run.sh" --prefix "$prefix" "$@"
}

# Everything under C:, one line per file or folder.
listing()
{
    (cd "$prefix/drive_c" && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort)
}

uninstall_key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora]'
registry_entry()
{
    # The entry as wine stores it: the key's block in system.reg, up to the next blank line.
    key=$uninstall_key awk 'index($0, ENVIRON["key"]) == 1 { on = 1; next } on && /^$/ { exit } on' \
        "$prefix/system.reg"
}

start=$SECONDS
wine_run cmd /c exit 0 || { echo "FAIL: cannot create a wine prefix"; exit 1; }
wineserver --wait
listing > "$work/before.txt"

mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
expected_bundle=$work/zip/Velmora-$version-windows-x64/Velmora.vst3
vst3_dir="$prefix/drive_c/Program Files/Common Files/VST3"
app_dir="$prefix/drive_c/Program Files/Quillbrook/Velmora"

install_silently()
{
    local status
    wine_run "$setup" /S
    status=$?
    wineserver --wait
    [[ $status -eq 0 ]] || fail "the installer exited with $status"
}

install_silently
listing > "$work/installed.txt"
comm -13 "$work/before.txt" "$work/installed.txt" > "$work/added.txt"
echo "installed:"
sed 's/^/  /' "$work/added.txt"

diff -r "$expected_bundle" "$vst3_dir/Velmora.vst3" > /dev/null \
    || fail "the installed bundle differs from the zip's"
[[ -f "$app_dir/uninstall.exe" ]] || fail "no uninstaller in Program Files\\Quillbrook\\Velmora"
# Nothing but the bundle, the uninstaller and their folders.
unexpected=$(grep -vE "^[df] \./Program Files/(Common Files(/VST3(/Velmora\.vst3(/.*)?)?)?|Quillbrook(/Velmora(/uninstall\.exe)?)?)$" \
             "$work/added.txt")
[[ -z $unexpected ]] || fail "installed outside its folders: $unexpected"
grep -q 'Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Velmora' "$prefix/system.reg" \
    && fail "the Add/Remove Programs entry is in the 32-bit registry view"

entry=$(registry_entry)
echo "Add/Remove Programs entry:"
sed 's/^/  /' <<< "$entry"
for value in '"DisplayName"="Velmora"' "\"DisplayVersion\"=\"$version\"" '"Publisher"="Quillbrook"' \
             '"UninstallString"="\"C:\\Program Files\\Quillbrook\\Velmora\\uninstall.exe\""' \
             '"QuietUninstallString"="\"C:\\Program Files\\Quillbrook\\Velmora\\uninstall.exe\" /S"'; do
    grep -qxF "$value" <<< "$entry" || fail "the entry lacks $value"
done

# Over an installed copy: the same files, nothing added.
install_silently
listing > "$work/reinstalled.txt"
cmp -s "$work/installed.txt" "$work/reinstalled.txt" || fail "a second install changed the files: $(diff "$work/installed.txt" "$work/reinstalled.txt")"
echo "install (twice): $((SECONDS - start)) s"

validator_status=0
"$repo/tests/windows/run-windows-validator.sh" "$validators" "$prefix" "$vst3_dir/Velmora.vst3"
validator_status=$?
[[ $validator_status -eq 0 || $validator_status -eq 77 ]] || fail "the validator fails on the installed bundle"

start=$SECONDS
wine_run "$app_dir/uninstall.exe" /S || fail "the uninstaller exited with $?"
# It runs from a copy in TEMP and returns at once; wait for that copy to finish.
wineserver --wait
listing > "$work/uninstalled.txt"
left=$(comm -12 "$work/added.txt" "$work/uninstalled.txt")
[[ -z $left ]] || fail "left behind by the uninstaller: $left"
[[ -z $(registry_entry) ]] || fail "the Add/Remove Programs entry is still there"
echo "uninstall: $((SECONDS - start)) s"

if (( failures > 0 )); then
    echo "$failures check(s) failed"
    exit 1
fi
# The prefix is several hundred MB; a failing run keeps it to look at.
rm -rf "$prefix"
[[ $validator_status -eq 77 ]] && exit 77
echo "Windows installer OK"
