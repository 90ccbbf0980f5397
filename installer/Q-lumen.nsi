; Setup for 64-bit Windows: puts the 32-bit DOZUZUVUD.dll into the 32-bit
; program folder and the 64-bit one into the 64-bit program folder, so that
; 32- and 64-bit players both find the plug-in, and registers each with the
; regsvr32 of its own bitness. On 32-bit Windows it refuses to run: one
; package, one layout, one uninstall entry.
;
; The build passes (makensis -DNAME=VALUE):
;   MODULE32, MODULE64   the two DLLs
;   OUTFILE              the setup program to write
;   VERSION              the version the build named the setup after
;   PUBLISHER, PRODUCT   CompanyName and ProductName of the DLLs' version resource
;   PLUGIN_CLSID, PAGE_CLSID   the classes the DLLs register
;
; Exit codes of setup and uninstaller:
;   0 done, 1 cancelled by the user, 2 not 64-bit Windows,
;   3 a DLL to replace or remove is in use (nothing was changed),
;   4 writing or registering failed (setup removed everything it had put in
;     place, and so any earlier installation too: nothing is left half-done),
;   5 a newer version is installed and was kept (silently always; when
;     interactive, the user said no to replacing it): nothing was changed.
;
; The registered QuietUninstallString runs the uninstaller in place (_?=),
; so that whoever runs it waits for the uninstall and gets its exit code.
; A running program cannot delete its own file, so a copy of the
; uninstaller in the temporary folder (/CLEANUP=PID) removes that file and
; the emptied folders once the uninstaller has ended; the copy itself goes
; at the next restart.
;
; Uninstaller switch: /REMOVESETTINGS also deletes the user's settings
; (the same as ticking the box on its first page); without it they stay.

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include MUI2.nsh

; The version shown to the user comes from the modules themselves.
!getdllversion "${MODULE64}" Version64_
!getdllversion "${MODULE32}" Version32_
!define DLL_VERSION "${Version64_1}.${Version64_2}.${Version64_3}.${Version64_4}"
!if "${DLL_VERSION}" != "${Version32_1}.${Version32_2}.${Version32_3}.${Version32_4}"
  !error "the 32-bit module is version ${Version32_1}.${Version32_2}.${Version32_3}.${Version32_4}, the 64-bit one ${DLL_VERSION}"
!endif
!if "${DLL_VERSION}" != "${VERSION}"
  !error "the modules are version ${DLL_VERSION}, the setup was named for ${VERSION}"
!endif

!define MODULE_NAME "DOZUZUVUD.dll"
!define UNINSTALLER_NAME "uninstall.exe"
!define SUBFOLDER "${PUBLISHER}\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_KEY "Software\${PUBLISHER}\${PRODUCT}\WMP"
!define REGSVR32_32 "$WINDIR\SysWOW64\regsvr32.exe"
; Only reachable with file-system redirection off: this setup is 32-bit.
!define REGSVR32_64 "$WINDIR\System32\regsvr32.exe"

!define EXIT_NOT_64BIT 2
!define EXIT_IN_USE 3
!define EXIT_INSTALL_FAILED 4
!define EXIT_NEWER_INSTALLED 5

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER} ${PRODUCT} ${DLL_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${DLL_VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${DLL_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${DLL_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

Var Folder32
Var Folder64
Var RemoveSettings
Var RemoveSettingsBox

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.SettingsPageShow un.SettingsPageLeave
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Deletes a class key, but only where it still names FILE.
!macro RemoveClassKeyOf CLSID FILE
  ReadRegStr $4 HKCR "CLSID\${CLSID}\InprocServer32" ""
  ${If} $4 == "${FILE}"
    DeleteRegKey HKCR "CLSID\${CLSID}"
  ${EndIf}
!macroend

; --- Shared by setup and uninstaller ------------------------------------------
!macro SharedFunctions un
; Quits before anything is touched on 32-bit Windows.
Function ${un}RequireX64
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs 64-bit Windows." /SD IDOK
    SetErrorLevel ${EXIT_NOT_64BIT}
    Quit
  ${EndIf}
FunctionEnd

; Stops with EXIT_IN_USE when the file on the stack exists and cannot be
; opened for writing. A DLL loaded by a running player can be read and
; renamed but not written (sharing violation) or deleted, so this is how
; the installer learns the player still holds it.
Function ${un}RefuseIfInUse
  Exch $0
  Push $1
  Push $2
  ${If} ${FileExists} "$0"
    ; GENERIC_WRITE, no sharing, OPEN_EXISTING: never truncates the file.
    System::Call 'kernel32::CreateFileW(w r0, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r1 ?e'
    Pop $2
    ${If} $1 P= -1
      ${If} $2 = 32
        DetailPrint "$0 is in use."
        MessageBox MB_ICONSTOP|MB_OK "$0 is in use, probably by a running media player.$\r$\n$\r$\nClose every program that plays audio through ${PRODUCT} and run this again. Nothing was changed." /SD IDOK
      ${Else}
        DetailPrint "$0 cannot be written (error $2)."
        MessageBox MB_ICONSTOP|MB_OK "$0 cannot be written (error $2). Nothing was changed." /SD IDOK
      ${EndIf}
      SetErrorLevel ${EXIT_IN_USE}
      Abort
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Unregisters one module ($0: regsvr32, $1: DLL, $2: 32 or 64). When the
; module cannot unregister itself (the player's registrar is gone, say, or
; the file is), removes its two class keys directly, but only where they
; still name this very file.
Function ${un}UnregisterModule
  StrCpy $3 "no file"
  ${If} ${FileExists} "$1"
    ${If} $2 = 64
      ${DisableX64FSRedirection}
    ${EndIf}
    ClearErrors
    ExecWait '"$0" /u /s "$1"' $3
    ${If} ${Errors}
      StrCpy $3 "not started"
    ${EndIf}
    ${If} $2 = 64
      ${EnableX64FSRedirection}
    ${EndIf}
  ${EndIf}
  ${If} $3 != 0
    DetailPrint "Unregistering $1 failed ($3); removing its class keys."
    ${If} $2 = 32
      SetRegView 32
    ${EndIf}
    !insertmacro RemoveClassKeyOf "${PLUGIN_CLSID}" "$1"
    !insertmacro RemoveClassKeyOf "${PAGE_CLSID}" "$1"
    SetRegView 64
  ${EndIf}
FunctionEnd

; Everything both bitnesses' installation put in place, with the uninstall
; entry: what the uninstaller removes and what a failed setup takes back.
Function ${un}RemoveInstallation
  ; A process cannot remove its own working folder, which File made this.
  SetOutPath "$TEMP"
  StrCpy $0 "${REGSVR32_32}"
  StrCpy $1 "$Folder32\${MODULE_NAME}"
  StrCpy $2 32
  Call ${un}UnregisterModule
  StrCpy $0 "${REGSVR32_64}"
  StrCpy $1 "$Folder64\${MODULE_NAME}"
  StrCpy $2 64
  Call ${un}UnregisterModule

  Delete "$Folder32\${MODULE_NAME}"
  Delete "$Folder64\${MODULE_NAME}"
!if "${un}" == "un."
  ${If} $EXEPATH == "$Folder64\${UNINSTALLER_NAME}"
    Call un.CleanUpAfterThisProcess
  ${EndIf}
!endif
  Delete "$Folder64\${UNINSTALLER_NAME}"
  ; Folders go only when nothing else lives in them.
  RMDir "$Folder32"
  RMDir "$PROGRAMFILES32\${PUBLISHER}"
  RMDir "$Folder64"
  RMDir "$PROGRAMFILES64\${PUBLISHER}"

  SetRegView 64
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
FunctionEnd
!macroend


!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

!macro SetFolders
  StrCpy $Folder32 "$PROGRAMFILES32\${SUBFOLDER}"
  StrCpy $Folder64 "$PROGRAMFILES64\${SUBFOLDER}"
!macroend

; --- Setup ----------------------------------------------------------------------
Function .onInit
  Call RequireX64
  SetRegView 64
  !insertmacro SetFolders
  StrCpy $INSTDIR $Folder64
  Call RefuseOverNewer
FunctionEnd

; Keeps a newer installed version: silently always, when interactive unless
; the user asks to replace it.
Function RefuseOverNewer
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ; 1: the installed version is the newer one.
    ${VersionCompare} "$0" "${DLL_VERSION}" $1
    ${If} $1 = 1
      MessageBox MB_ICONEXCLAMATION|MB_YESNO|MB_DEFBUTTON2 "${PRODUCT} $0 is installed, which is newer than this setup's ${DLL_VERSION}.$\r$\n$\r$\nReplace it with the older ${DLL_VERSION}?" /SD IDNO IDYES replace
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
      replace:
    ${EndIf}
  ${EndIf}
FunctionEnd

; Registers one module ($0: regsvr32, $1: DLL, $2: 32 or 64); on failure
; takes the whole installation back and stops with EXIT_INSTALL_FAILED.
Function RegisterModule
  DetailPrint "Registering $1"
  ${If} $2 = 64
    ${DisableX64FSRedirection}
  ${EndIf}
  ClearErrors
  ExecWait '"$0" /s "$1"' $R0
  ${If} ${Errors}
    StrCpy $R0 "not started"
  ${EndIf}
  ${If} $2 = 64
    ${EnableX64FSRedirection}
  ${EndIf}
  ${If} $R0 != 0
    StrCpy $R1 $1
    DetailPrint "Registering $R1 failed: regsvr32 $R0."
    Call RemoveInstallation
    MessageBox MB_ICONSTOP|MB_OK "Registering $R1 failed (regsvr32 exit code $R0; 3: the DLL did not load, 5: its registration failed, often because no media player with plug-in support is installed).$\r$\n$\r$\n${PRODUCT} was not installed." /SD IDOK
    SetErrorLevel ${EXIT_INSTALL_FAILED}
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SectionMain
  SectionIn RO
  ; Every file this setup replaces is checked before the first is touched.
  Push "$Folder32\${MODULE_NAME}"
  Call RefuseIfInUse
  Push "$Folder64\${MODULE_NAME}"
  Call RefuseIfInUse
  Push "$Folder64\${UNINSTALLER_NAME}"
  Call RefuseIfInUse

  ; The program folders are not redirected for a 32-bit process; only
  ; System32 is, which regsvr32 below takes care of.
  SetOverwrite try
  ClearErrors
  SetOutPath "$Folder32"
  File "/oname=${MODULE_NAME}" "${MODULE32}"
  SetOutPath "$Folder64"
  File "/oname=${MODULE_NAME}" "${MODULE64}"
  WriteUninstaller "$Folder64\${UNINSTALLER_NAME}"
  ${If} ${Errors}
    DetailPrint "Writing the files failed."
    Call RemoveInstallation
    MessageBox MB_ICONSTOP|MB_OK "The files could not be written. ${PRODUCT} was not installed." /SD IDOK
    SetErrorLevel ${EXIT_INSTALL_FAILED}
    Abort
  ${EndIf}

  StrCpy $0 "${REGSVR32_32}"
  StrCpy $1 "$Folder32\${MODULE_NAME}"
  StrCpy $2 32
  Call RegisterModule
  StrCpy $0 "${REGSVR32_64}"
  StrCpy $1 "$Folder64\${MODULE_NAME}"
  StrCpy $2 64
  Call RegisterModule

  ; Programs and Features reads the native (64-bit) view.
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${DLL_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$Folder64\${UNINSTALLER_NAME}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$Folder64\${UNINSTALLER_NAME}" /S _?=$Folder64'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$Folder64\${UNINSTALLER_NAME},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$Folder64"
  ${GetSize} "$Folder32" "/S=0K" $0 $1 $2
  ${GetSize} "$Folder64" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; --- Uninstaller ----------------------------------------------------------------
Function un.onInit
  Call un.RequireX64
  SetRegView 64
  !insertmacro SetFolders
  StrCpy $RemoveSettings 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CLEANUP=" $1
  ${IfNot} ${Errors}
    Call un.CleanUpAfter
    Quit
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

; Run in place: starts a copy of this uninstaller outside the folder that
; waits for this process to end and then removes its file and the folders.
Function un.CleanUpAfterThisProcess
  GetTempFileName $0
  Delete $0
  CreateDirectory $0
  ClearErrors
  CopyFiles /SILENT "$EXEPATH" "$0\${UNINSTALLER_NAME}"
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  ${IfNot} ${Errors}
    Exec '"$0\${UNINSTALLER_NAME}" /S /CLEANUP=$1 _?=$Folder64'
  ${EndIf}
  ${If} ${Errors}
    DetailPrint "$EXEPATH and its folder go at the next restart."
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$Folder64"
  ${EndIf}
FunctionEnd

; The copy's whole work ($1: the process id of the uninstaller that ran in
; place). Deletes what is still there once that process has ended, or at
; the next restart when it does not end within a minute.
Function un.CleanUpAfter
  ; SYNCHRONIZE
  System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .r2'
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 60000) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  SetOutPath "$TEMP"
  Delete /REBOOTOK "$Folder64\${UNINSTALLER_NAME}"
  RMDir /REBOOTOK "$Folder64"
  ; Another product of the publisher may live beside it.
  RMDir "$PROGRAMFILES64\${PUBLISHER}"
  Delete /REBOOTOK "$EXEPATH"
  RMDir /REBOOTOK "$EXEDIR"
FunctionEnd

Function un.SettingsPageShow
  !insertmacro MUI_HEADER_TEXT "Uninstall ${PRODUCT}" "Remove ${PRODUCT} from this computer."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 60u "${PRODUCT} will be unregistered from the media player and its files removed from:$\r$\n    $Folder32$\r$\n    $Folder64$\r$\n$\r$\nYour settings (preset, controls, bypass, window position) are kept unless you tick the box below."
  Pop $0
  ${NSD_CreateCheckbox} 0 66u 100% 12u "Also remove my ${PRODUCT} settings"
  Pop $RemoveSettingsBox
  ${If} $RemoveSettings = 1
    ${NSD_Check} $RemoveSettingsBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.SettingsPageLeave
  ${NSD_GetState} $RemoveSettingsBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $RemoveSettings 1
  ${Else}
    StrCpy $RemoveSettings 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Push "$Folder32\${MODULE_NAME}"
  Call un.RefuseIfInUse
  Push "$Folder64\${MODULE_NAME}"
  Call un.RefuseIfInUse

  Call un.RemoveInstallation

  ${If} $RemoveSettings = 1
    DetailPrint "Removing the settings."
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}\${PRODUCT}"
    DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
  ${EndIf}
SectionEnd
