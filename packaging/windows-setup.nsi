; The Windows setup program, made by packaging/assemble.py with makensis:
;   makensis -INPUTCHARSET UTF8 -DVALUES=<file> windows-setup.nsi
; VALUES is an include file that assemble.py writes: the version, the folder of the stripped
; programs and README.txt, the chip icon, the names of the Start-menu entries and the
; output file.
;
; Installed for all users of the machine, into Program Files: the computers it is made for
; (a service bench, a production line) are shared by several operators, and IT departments
; deploy it silently under an administrator account. The programs then need no rights of
; their own: a serial port on Windows is open to every user, and they write nothing beside
; themselves.

Unicode true
Target amd64-unicode ; the programs are 64-bit, and so can the setup program be
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "${VALUES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define COMPANY "Quorvandell"
!define PRODUCT "Quorvandell firmware updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvandell-updater"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A new version goes where the last one was put.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 ${COMPANY}"
VIAddVersionKey /LANG=0 "OriginalFilename" "${OUTNAME}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is taken where the system speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString NeedsAdmin ${LANG_ENGLISH} "${PRODUCT} is installed for all users of this computer, into Program Files. Please run the setup program as an administrator."
LangString NeedsAdmin ${LANG_RUSSIAN} "${PRODUCT} устанавливается для всех пользователей компьютера, в Program Files. Запустите программу установки от имени администратора."

!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP $(NeedsAdmin) /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED, for a script that deploys it
    Quit
  ${EndIf}
  SetShellVarContext all
!macroend

Function .onInit
  !insertmacro RequireAdmin
FunctionEnd

Function un.onInit
  !insertmacro RequireAdmin
FunctionEnd

LangString StillRunning ${LANG_ENGLISH} "$R1 is running. Close it, then press Retry. Cancel leaves ${PRODUCT} installed as it is."
LangString StillRunning ${LANG_RUSSIAN} "Программа $R1 работает. Закройте её и нажмите «Повторить». «Отмена» оставит ${PRODUCT} установленным как есть."

; Windows cannot delete a program while it runs: the uninstaller would leave it behind, with
; its folder. So before anything goes, each program ($R1) must be free to write to, which a
; running one is not; the operator is told which one to close. A silent run ends without
; removing anything.
Function un.ProgramClosed
  retry:
  IfFileExists "$INSTDIR\$R1" 0 closed
  ClearErrors
  FileOpen $R2 "$INSTDIR\$R1" a
  IfErrors 0 opened
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION $(StillRunning) /SD IDCANCEL IDRETRY retry
  SetErrorLevel 32 ; ERROR_SHARING_VIOLATION, for a script that removes it silently
  Abort
  opened:
  FileClose $R2
  closed:
FunctionEnd

Section "Programs"
  SetOutPath "$INSTDIR"
  File "${STAGE}/updater-guard.exe"
  File "${STAGE}/updater-noguard.exe"
  File "${STAGE}/updater-guard-cli.exe"
  File "${STAGE}/updater-noguard-cli.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working folder of each entry is $INSTDIR, the output path set above.
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${GUARD_ENTRY}.lnk" "$INSTDIR\updater-guard.exe" \
    "" "$INSTDIR\updater-guard.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${NOGUARD_ENTRY}.lnk" "$INSTDIR\updater-noguard.exe" \
    "" "$INSTDIR\updater-noguard.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${README_ENTRY}.lnk" "$INSTDIR\README.txt"

  ; What "Apps & features" (and "Programs and Features") shows and runs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\updater-guard.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

!macro ProgramsClosed
  StrCpy $R1 "updater-guard.exe"
  Call un.ProgramClosed
  StrCpy $R1 "updater-noguard.exe"
  Call un.ProgramClosed
  StrCpy $R1 "updater-guard-cli.exe"
  Call un.ProgramClosed
  StrCpy $R1 "updater-noguard-cli.exe"
  Call un.ProgramClosed
!macroend

; Only what the setup program made goes: a file the user put into the folder keeps it, and
; the folders stay with it.
Section "Uninstall"
  !insertmacro ProgramsClosed
  Delete "$SMPROGRAMS\${PRODUCT}\${GUARD_ENTRY}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${NOGUARD_ENTRY}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${README_ENTRY}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  Delete "$INSTDIR\updater-guard.exe"
  Delete "$INSTDIR\updater-noguard.exe"
  Delete "$INSTDIR\updater-guard-cli.exe"
  Delete "$INSTDIR\updater-noguard-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
