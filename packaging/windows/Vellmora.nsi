; The Windows installer: the zip's folder, installed for the current user
; alone, without administrator rights. Built by scripts/windows.sh (stage
; "installer") with Debian's makensis, which defines:
;   VERSION        Vellmora's version, 1.0.0
;   OUTFILE        the setup program to write
;   LICENSE_FILE   the GPL, with Windows line ends
;   ICON           app/icons/vellmora.ico
;   FILES          an include of SetOutPath and File lines for the folder
;   UNFILES        an include of Delete and RMDir lines for the same files
;   SIZE_KB        the folder's size, for the list of installed programs

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellmora"

Name "Vellmora"
Caption "Vellmora ${VERSION} Setup"
OutFile "${OUTFILE}"
; Per user, where Windows keeps programs installed for one user; an earlier
; install stays where it is.
InstallDir "$LOCALAPPDATA\Programs\Vellmora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Vellmora ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Vellmora"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Vellmora"
VIAddVersionKey /LANG=0 "FileDescription" "Vellmora ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "GNU General Public License, version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Vellmora.exe"

!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Windows refuses to open a running program's file for writing, so this finds
; a Vellmora that runs from the folder, the window as much as a collection
; that the Task Scheduler started. A silent run cannot ask and fails.
!macro WAIT_FOR_VELLMORA_TO_CLOSE un
Function ${un}WaitForVellmoraToClose
  check:
    IfFileExists "$INSTDIR\Vellmora.exe" 0 done
    ClearErrors
    FileOpen $0 "$INSTDIR\Vellmora.exe" a
    IfErrors running
    FileClose $0
    Goto done
  running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Vellmora is running from $INSTDIR.$\r$\n$\r$\nClose it, then choose Retry." \
      /SD IDCANCEL IDRETRY check
    DetailPrint "Vellmora is running from $INSTDIR."
    SetErrorLevel 3
    Quit
  done:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_VELLMORA_TO_CLOSE ""
!insertmacro WAIT_FOR_VELLMORA_TO_CLOSE "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Vellmora"
  Call WaitForVellmoraToClose
  ; The files of the version installed before go by that version's own list,
  ; so that none it had and this one has not stays behind. config.ini and the
  ; history are on no list.
  IfFileExists "$INSTDIR\uninst.exe" 0 +2
    ExecWait '"$INSTDIR\uninst.exe" /S /UPGRADE _?=$INSTDIR'

  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninst.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Vellmora.lnk" "$INSTDIR\Vellmora.exe" "" "$INSTDIR\Vellmora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Vellmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vellmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vellmora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Takes out exactly the files that were installed and the folders that are
; empty then: config.ini, the history and anything else of the user's stay.
; /UPGRADE is the installer of the next version, which keeps the collection
; task, the Start menu entry and the uninstall entry.
Section "Uninstall"
  Call un.WaitForVellmoraToClose
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPGRADE" $R1
  ${If} ${Errors}
    ; Vellmora's daily collection task goes with the program that it starts.
    ; Its outcome changes nothing here. nsExec stops waiting after the timeout
    ; but leaves the program running: then the user is asked again.
    nsExec::Exec /TIMEOUT=60000 '"$INSTDIR\Vellmora.exe" --schedule off'
    Pop $0
    Call un.WaitForVellmoraToClose
    Delete "$SMPROGRAMS\Vellmora.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  !include "${UNFILES}"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
SectionEnd
