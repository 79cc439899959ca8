@echo off
rem ramsg.cmd: runs the board's own RAMSG in DOSBox. After an undelete
rem talvik runs "ramsg index", and RAMSG is a DOS program, which 64-bit
rem Windows cannot run by itself. Put this file in a folder on PATH.
rem
rem RA names the board's folder, as for talvik (set RA=C:\RA). DOSBox gets
rem each drive that has a TALVIK_DRIVE_X variable from that folder, RA's
rem own drive from itself when it has none, then runs RAMSG in RA's folder
rem with the arguments given here. DOSBox does not pass RAMSG's errorlevel
rem on: look at RAMSG's own log to see how it went.
rem
rem "ramsg --talvik-probe" tells talvik-check what this file is and whether
rem it would run RAMSG, in two lines, and runs nothing: "talvik-ramsg cmd",
rem then "ready" (errorlevel 0) or "refused: " and why (errorlevel 125).
setlocal

rem ==== Edit this line: where DOSBox is on this machine ====
set "DOSBOX=C:\Program Files (x86)\DOSBox-0.74-3\DOSBox.exe"

set PROBE=
if "%~1"=="--talvik-probe" if "%~2"=="" set PROBE=1
if not defined RA goto noRa
if not exist "%DOSBOX%" goto noDosbox
if defined PROBE goto ready
set "DRIVE=%RA:~0,1%"
set MOUNTS=
for %%D in (A B C D E F G H I J K L M N O P Q R S T U V W X Y) do call :mount %%D
"%DOSBOX%" -noconsole%MOUNTS% -c "%DRIVE%:" -c "cd %RA%" -c "RAMSG %*" -c exit
exit /b %errorlevel%

rem What the probe is told, and why RAMSG is not run. No ( ) blocks: a
rem parenthesis in the folder's name, as in "Program Files (x86)", would
rem end one early; the message is echoed with delayed expansion, so that
rem no character of it is taken for an operator.
:ready
echo talvik-ramsg cmd
echo ready
exit /b 0

:noRa
set "REFUSAL=RA is not set: set RA=C:\RA, the board's folder"
goto refuse

:noDosbox
set REFUSAL=there is no "%DOSBOX%": edit the marked line of %~f0
goto refuse

:refuse
setlocal EnableDelayedExpansion
if defined PROBE goto answerRefusal
echo ramsg.cmd: !REFUSAL! 1>&2
exit /b 125

:answerRefusal
echo talvik-ramsg cmd
echo refused: !REFUSAL!
exit /b 125

rem Adds drive %1 to the mounts: its TALVIK_DRIVE_ folder, or RA's drive as
rem itself (as C:\. : a \ before the closing quote would escape it).
:mount
set SOURCE=
call set "SOURCE=%%TALVIK_DRIVE_%1%%"
if not defined SOURCE if /i "%1"=="%DRIVE%" set "SOURCE=%1:\."
if defined SOURCE set MOUNTS=%MOUNTS% -c "mount %1 %SOURCE%"
exit /b 0
