; The Windows installer of ZemServer, built by `make windows-package` for each of the
; program's architectures (makensis, with VERSION, BINDIR, ICON, OUTFILE and TARGET given on
; its command line).
;
; Per user: it needs no administrator and installs into the user's own programs folder.
; It installs zemserver.exe and zemclient.exe with the README and docs\windows.md beside
; them (the program's help names them there), a Start-menu shortcut with the program's
; icon and an entry in the list of installed programs, and has the program write its
; automation registration (zemserver /Regserver). Removal has the program remove that
; registration (zemserver /Unregserver) before the files go. The user's own setting, the
; port, stays, as it does on Linux.
;
; Silent: setup.exe /S [/D=FOLDER], uninstall.exe /S.

; The installer is of the programs' own architecture: amd64-unicode or x86-unicode.
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "ZemServer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZemServer"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) ZemServer developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "ZemServer"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BINDIR}\zemserver.exe"
  File "${BINDIR}\zemclient.exe"
  File "${__FILEDIR__}\..\README.md"
  SetOutPath "$INSTDIR\docs"
  File "${__FILEDIR__}\..\docs\windows.md"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zemserver.exe" "" "$INSTDIR\zemserver.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ZemServer developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zemserver.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The program writes its own registration, pointing at the installed copy.
  ExecWait '"$INSTDIR\zemserver.exe" /Regserver' $0
  StrCmp $0 "0" registered
    DetailPrint "zemserver /Regserver failed (status $0): automation clients cannot start the program"
    SetErrorLevel 2
  registered:
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ExecWait '"$INSTDIR\zemserver.exe" /Unregserver' $0
  StrCmp $0 "0" unregistered
    DetailPrint "zemserver /Unregserver failed (status $0): its registration may remain"
    SetErrorLevel 2
  unregistered:
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\zemserver.exe"
  Delete "$INSTDIR\zemclient.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\docs\windows.md"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
