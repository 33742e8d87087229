@echo off
rem The command prompt of the Start menu: the command-line tools, which lie
rem beside this file, on PATH, in the event folder when the reader made one.
set "PATH=%~dp0;%PATH%"
if exist "%USERPROFILE%\Documents\vintok\" cd /d "%USERPROFILE%\Documents\vintok"
echo The command-line tools of vintok32 are on PATH; each tells how to use it with --help.
