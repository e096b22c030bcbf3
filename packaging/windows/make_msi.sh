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
#   "[~];" after what is there), with the two actions that do so.
env=$(mktemp)
trap 'rm -f "$env"' EXIT
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\nPath\t=-*PATH\t[~];[INSTALLDIR]\tProgram\n' >"$env"
"$msibuild" "$out" -i "$env"
"$msibuild" "$out" \
  -q "UPDATE Component SET Attributes = 400 WHERE Component = 'DefaultReader'" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
