#!/bin/sh
# Builds the Windows installer from a staging folder that holds mervale.exe,
# default.mvr, README.txt and mervale.wxs (the msi target makes it).
# Usage: make_msi.sh STAGE_DIR VERSION OUTPUT.msi
# WIXL and MSIBUILD may name the tools; by default they are found on PATH
# (Debian's wixl and msitools packages).
set -eu
stage=$1
version=$2
out=$3
wixl=${WIXL:-wixl}
msibuild=${MSIBUILD:-msibuild}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac

# wixl takes the files' Source paths only relative to where it runs.
rm -f "$out"
(cd "$stage" && "$wixl" -a x64 -D Version="$version" -o "$out" mervale.wxs)

# What wixl 0.101 leaves out, set in the built database:
# - the component of default.mvr is Permanent (16) and NeverOverwrite (128)
#   besides 64-bit (256), so that an edited file survives an upgrade and a
#   removal;
# - the install folder is added to the end of the system PATH on install
#   ("=" set, "-" take it out again on removal, "*" the system's variable,
#   "[~];" after what is there), with the two actions that do so;
# - %PROGRAMDATA%\Mervale gets an access list of its own, not the one it
#   would inherit, which lets every user add files: there a stranger's
#   reader file would run its viewer command as whoever runs Mervale. Only
#   the system and administrators may change it, users may read it (SDDL,
#   so that no account name depends on the system's language); the folder
#   is made, with that list, before the files go in.
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
printf '%s\t%s\t%s\t%s\n' \
  Environment Name Value Component_ s72 l255 L255 s72 \
  Environment Environment '' '' \
  Path '=-*PATH' '[~];[INSTALLDIR]' Program | sed 's/\t*$//' \
  >"$tables/Environment.idt"
printf '%s\t%s\t%s\t%s\t%s\n' \
  MsiLockPermissionsEx LockObject Table SDDLText Condition \
  s72 s72 s32 s0 S255 \
  MsiLockPermissionsEx MsiLockPermissionsEx '' '' '' \
  DataFolder DATADIR CreateFolder \
  'D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)' '' |
  sed 's/\t*$//' >"$tables/MsiLockPermissionsEx.idt"
"$msibuild" "$out" -i "$tables/Environment.idt" \
  -i "$tables/MsiLockPermissionsEx.idt"
"$msibuild" "$out" \
  -q "UPDATE Component SET Attributes = 400 WHERE Component = 'DefaultReader'" \
  -q "INSERT INTO CreateFolder (Directory_, Component_) VALUES ('DATADIR', 'DefaultReader')" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveFolders', 3600)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('CreateFolders', 3700)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
