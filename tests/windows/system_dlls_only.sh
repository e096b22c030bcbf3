#!/usr/bin/env bash
# Checks that a Windows program imports only DLLs that every Windows system
# has, so that it runs from a folder of its own with nothing installed.
# Usage: system_dlls_only.sh OBJDUMP PROGRAM.exe
set -euo pipefail
dlls=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "no imports found in $2"; exit 1; }
echo "$2 imports:" $dlls
status=0
for dll in $dlls; do
  case ${dll,,} in
  kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | \
    ole32.dll | shell32.dll | user32.dll | ws2_32.dll) ;;
  *)
    echo "not a system DLL: $dll"
    status=1
    ;;
  esac
done
exit $status
