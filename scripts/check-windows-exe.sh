#!/usr/bin/env bash
# Checks a cross-built zelk.exe: a 32-bit GUI PE that imports only system DLLs and carries the resources
# of resources/zelk.rc (FILES 500..503, ICON 102, DIALOG 101).
set -u
exe=$1
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi; }

check "PE32 GUI executable for Intel 80386" "file '$exe' | grep -q 'PE32 executable (GUI) Intel 80386'"
dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
echo "imports: $(echo $dlls)"
system='^(KERNEL32|USER32|GDI32|MSVCRT|OPENGL32|DSOUND|WINMM|ADVAPI32|SHELL32|OLE32)\.DLL$'
check "imports only system DLLs" "! echo '$dlls' | grep -qvE '$system'"
rc=$(i686-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null)
for id in 500 501 502 503; do
  check "FILES $id" "echo \"\$rc\" | grep -q '^$id \"FILES\"'"
done
check "ICON 102" "echo \"\$rc\" | grep -q '^102 14 /\\* RT_GROUP_ICON'"
check "DIALOG 101" "echo \"\$rc\" | grep -q '^101 DIALOG 0, 0, 290, 185'"
check "dialog caption" "echo \"\$rc\" | grep -qF 'CAPTION \"Zarnok blitz code entry - \"\"zelk\"\"\"'"
check "six list boxes" "[ \$(echo \"\$rc\" | grep -c '\"LISTBOX\"') -eq 6 ]"
exit $fail
