; The Windows installer. tools/package.sh defines VERSION, VERSION_QUAD, BUNDLE (the
; staged Velmora.vst3 folder), LICENSE, UNINSTALL_LIST (a generated list of Delete
; and RMDir lines for every file and folder of the bundle), SIZE_KB and OUTFILE.

Unicode true
; A 64-bit installer: 32-bit Windows refuses to start it ("This app can't run on your
; PC"), before anything is written, and it sees the 64-bit Common Files folder and
; registry without redirection. (A 32-bit one could say so in its own words, but could
; not be tested under a wine without 32-bit support.)
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh

!define PRODUCT "Velmora"
!define PUBLISHER "Quillbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
!define VST3_DIR "$COMMONFILES64\VST3"
!define APP_DIR "$PROGRAMFILES64\Quillbrook\Velmora"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
BrandingText "${PUBLISHER}"
OutFile "${OUTFILE}"
InstallDir "${VST3_DIR}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}, GNU General Public License version 3"

LicenseData "${LICENSE}"
Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Velmora"
    ; A folder left by another version would mix its files with this one's.
    RMDir /r "${VST3_DIR}\Velmora.vst3"
    ${IfNot} ${FileExists} "${VST3_DIR}\*.*"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder" 1
    ${EndIf}
    SetOutPath "${VST3_DIR}"
    File /r "${BUNDLE}"

    SetOutPath "${APP_DIR}"
    WriteUninstaller "${APP_DIR}\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://quillbrook.audio"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${VST3_DIR}\Velmora.vst3"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${APP_DIR}\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${APP_DIR}\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
    ; Exactly the files and folders this version installed, nothing a user added.
    !include "${UNINSTALL_LIST}"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder"
    ${If} $0 == 1
        RMDir "${VST3_DIR}"
    ${EndIf}
    Delete "${APP_DIR}\uninstall.exe"
    RMDir "${APP_DIR}"
    RMDir "$PROGRAMFILES64\Quillbrook"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
