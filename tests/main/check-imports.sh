#!/bin/sh
# The Windows executable must stand alone and bind the window libraries only at
# run time: its load-time imports are system DLLs that every Windows has, and none
# of user32, gdi32, gdiplus, comdlg32, advapi32 (the registry), ole32, oleaut32 or
# oleacc (the taskbar and the screen reader).
set -eu
exe=$1
objdump=$2
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
status=0
for dll in $imports; do
    case $dll in
        kernel32.dll|msvcrt.dll|ntdll.dll) ;;
        user32.dll|gdi32.dll|gdiplus.dll|comdlg32.dll|advapi32.dll|ole32.dll|oleaut32.dll|oleacc.dll) echo "bound at load time: $dll"; status=1 ;;
        *) echo "needs a DLL beside it or outside the system: $dll"; status=1 ;;
    esac
done
exit $status
