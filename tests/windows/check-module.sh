#!/usr/bin/env bash
# Checks the Windows module from outside: an x86-64 DLL named Velmora.vst3 in
# the bundle layout, exporting exactly the VST 3 entry points, and importing
# nothing but DLLs every Windows installation has (no MinGW runtime, no zlib).
#
# usage: tests/windows/check-module.sh PATH/Velmora.vst3/Contents/x86_64-win/Velmora.vst3
set -uo pipefail

dll=${1:?usage: $0 DLL}
objdump=x86_64-w64-mingw32-objdump
failures=0

fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[[ -f "$dll" ]] || { echo "FAIL: no module at $dll"; exit 1; }

[[ "$dll" == */Velmora.vst3/Contents/x86_64-win/Velmora.vst3 ]] \
    || fail "not in the bundle layout Velmora.vst3/Contents/x86_64-win/Velmora.vst3: $dll"

headers=$("$objdump" -p "$dll") || { echo "FAIL: objdump cannot read $dll"; exit 1; }

grep -q 'file format pei-x86-64' <<< "$headers" || fail "not a PE32+ x86-64 image"
# Characteristics bit 0x2000 marks a DLL.
characteristics=$(awk '/^Characteristics/ { print $2; exit }' <<< "$headers")
(( ${characteristics:-0} & 0x2000 )) || fail "not a DLL (characteristics $characteristics)"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$headers" \
          | awk '/\[/ && !/Table/ { print $NF }' | sort)
echo "exports: $(echo $exports)"
expected_exports=$(printf '%s\n' ExitDll GetPluginFactory InitDll)
[[ "$exports" == "$expected_exports" ]] || fail "exports should be exactly: $(echo $expected_exports)"

imports=$(awk '/DLL Name:/ { print $3 }' <<< "$headers" | sort -fu)
echo "imports: $(echo $imports)"
[[ -n "$imports" ]] || fail "no imports found"

# Windows' own DLLs (msvcrt.dll is the system C runtime every Windows has).
system_dlls=(advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 gdiplus imm32
             kernel32 msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 usp10
             uxtheme version winhttp wininet winmm winspool.drv ws2_32 wsock32)
for import in $imports; do
    name=$(tr '[:upper:]' '[:lower:]' <<< "$import")
    name=${name%.dll}
    printf '%s\n' "${system_dlls[@]}" | grep -qxF "$name" \
        || fail "imports a DLL that is not part of Windows: $import"
done

if (( failures > 0 )); then
    echo "$failures check(s) failed for $dll"
    exit 1
fi
echo "module OK: $dll"
