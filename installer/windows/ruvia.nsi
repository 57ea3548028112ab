; RUVIA desktop installer: a per-user installation under the user's local programs folder.
;
; Switches (the updater relies on them):
;   /S            silent: no window at all (NSIS's own switch)
;   /P            passive: shows its progress, asks nothing, closes by itself
;   /UPDATE       installs over the installed copy (same folder), without questions
;   /R            starts the installed program again when done ...
;   /ARGS ...     ... with everything that follows /ARGS, passed on unchanged
;
; makensis -DVERSION=0.3.2 -DSOURCE_DIR=<folder with ruvia-desktop.exe and its files>
;          -DOUTFILE=<installer.exe> [-DICON=<icon.ico>] ruvia.nsi

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !define VERSION "0.3.2"
!endif
!ifndef SOURCE_DIR
  !error "SOURCE_DIR must name the folder to install"
!endif
!ifndef OUTFILE
  !define OUTFILE "ruvia-desktop-${VERSION}-setup.exe"
!endif
!define PRODUCT "RUVIA"
!define EXE "ruvia-desktop.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RUVIA"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\RUVIA"
InstallDirRegKey HKCU "Software\RUVIA" "InstallDir"
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
!endif
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Var Passive
Var Update
Var Relaunch
Var RelaunchArgs
Var Switches

Page directory SkipWhenAsked
Page instfiles

UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Relaunch 0
  ; Everything after "/ARGS " stays exactly as the updater wrote it (already quoted); only the
  ; part before it holds the installer's own switches.
  StrCpy $Switches $0
  Call SplitAtArgs
  StrCpy $0 $Switches
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; Splits $Switches at the first "/ARGS" switch: $Switches keeps what stands before it and
; $RelaunchArgs takes what follows it. Uses $1 to $3.
Function SplitAtArgs
  StrCpy $0 " $Switches "
  StrLen $3 $0
  StrCpy $1 0
  StrCpy $RelaunchArgs ""
  loop:
    IntCmp $1 $3 done 0 done
    StrCpy $2 $0 7 $1
    StrCmp $2 " /ARGS " 0 next
    StrCpy $Switches $0 $1
    IntOp $1 $1 + 7
    StrCpy $RelaunchArgs $0 "" $1
    StrCpy $RelaunchArgs $RelaunchArgs -1
    Goto done
  next:
    IntOp $1 $1 + 1
    Goto loop
  done:
FunctionEnd

Function SkipWhenAsked
  ${If} $Passive = 1
  ${OrIf} $Update = 1
    Abort
  ${EndIf}
FunctionEnd

Section "RUVIA"
  SetOutPath "$INSTDIR"
  ; During an update the old program is ending: wait until its file can be replaced.
  StrCpy $1 0
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    retry:
      ClearErrors
      Delete "$INSTDIR\${EXE}"
      ${If} ${Errors}
        IntOp $1 $1 + 1
        ${If} $1 < 50
          Sleep 200
          Goto retry
        ${EndIf}
      ${EndIf}
  ${EndIf}
  SetOverwrite on
  File /r "${SOURCE_DIR}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\RUVIA" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${IfNot} $Update = 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  ${EndIf}
  ${If} $Relaunch = 1
    Exec '"$INSTDIR\${EXE}" $RelaunchArgs'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINST_KEY}"
  DeleteRegKey HKCU "Software\RUVIA"
  RMDir /r "$INSTDIR"
SectionEnd
