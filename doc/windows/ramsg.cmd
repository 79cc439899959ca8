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
setlocal

rem ==== Edit this line: where DOSBox is on this machine ====
set "DOSBOX=C:\Program Files (x86)\DOSBox-0.74-3\DOSBox.exe"

if not defined RA (
  echo ramsg.cmd: RA is not set: set RA=C:\RA, the board's folder 1>&2
  exit /b 125
)
if not exist "%DOSBOX%" (
  echo ramsg.cmd: there is no "%DOSBOX%": edit the marked line of %~f0 1>&2
  exit /b 125
)
set "DRIVE=%RA:~0,1%"
set MOUNTS=
for %%D in (A B C D E F G H I J K L M N O P Q R S T U V W X Y) do call :mount %%D
"%DOSBOX%" -noconsole%MOUNTS% -c "%DRIVE%:" -c "cd %RA%" -c "RAMSG %*" -c exit
exit /b %errorlevel%

rem Adds drive %1 to the mounts: its TALVIK_DRIVE_ folder, or RA's drive as
rem itself (as C:\. : a \ before the closing quote would escape it).
:mount
set SOURCE=
call set "SOURCE=%%TALVIK_DRIVE_%1%%"
if not defined SOURCE if /i "%1"=="%DRIVE%" set "SOURCE=%1:\."
if defined SOURCE set MOUNTS=%MOUNTS% -c "mount %1 %SOURCE%"
exit /b 0
