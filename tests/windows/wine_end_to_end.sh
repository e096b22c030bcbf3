#!/usr/bin/env bash
# Runs mervale.exe under Wine in the layout of a Windows installation: the
# program and its reader files in C:\TOOLS\, the submissions that a mail
# program saved in C:\TEMP\, and a viewer that is a batch file recording
# the command line it was given and a copy of the document it was shown.
# Usage: wine_end_to_end.sh WINE WINEPREFIX MERVALE_EXE CASE
# The cases share the prefix's drive C:, so they must not run in parallel.
set -euo pipefail
wine=$1
export WINEPREFIX=$2
exe=$3
case=$4
export WINEDEBUG=-all
c=$WINEPREFIX/drive_c

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The value of a variable in the prefix's Windows environment, and a
# C:\ path as a Unix path into the prefix.
windows_value() {
  "$wine" cmd /d /c "echo %$1%" </dev/null 2>/dev/null | tr -d '\r'
}
unix_path() {
  local rest=${1#[Cc]:\\}
  printf '%s/%s' "$c" "${rest//\\//}"
}

# A fresh C:\TOOLS\ with the program, C:\TEMP\ and C:\WEB\ with the
# recording viewer, and no C:\OUT\.
setup() {
  rm -rf "$c/TOOLS" "$c/TEMP" "$c/WEB" "$c/OUT" "$c/MY TOOLS & CO" \
    "$c/x.mvr" "$c/x.mvt" "$c/ProgramData/mervale" "$c/ProgramData/Mervale" \
    "$c"/users/*/AppData/Roaming/Mervale "$c"/users/*/AppData/Local/Mervale
  mkdir -p "$c/TOOLS"
  cp "$exe" "$c/TOOLS/mervale.exe"
  printf 'READER: C:\\WEB\\VIEW.BAT\r\n' >"$c/TOOLS/default.mvr"
  put_viewers_and_data
}

# C:\TEMP\ with F1.DAT, and C:\WEB\ with the recording viewer VIEW.BAT and
# WRONG.BAT, which only records that it ran.
put_viewers_and_data() {
  mkdir -p "$c/TEMP" "$c/WEB"
  # %1 is the document's name as the command line gave it, quotes and all.
  printf '@echo %%1>C:\\TEMP\\VIEWED.TXT\r\n@copy %%1 C:\\TEMP\\SHOWN.DOC >NUL\r\n' \
    >"$c/WEB/VIEW.BAT"
  printf '@echo wrong reader>C:\\TEMP\\VIEWED.TXT\r\n' >"$c/WEB/WRONG.BAT"
  printf 'Form_Name=order&qty=2&item=red+shoe' >"$c/TEMP/F1.DAT"
}

# Runs the program with a Windows command line; its standard error goes to
# $c/TEMP/stderr.txt, its exit status to $status.
run() {
  status=0
  (cd "$c" && "$wine" "$@" </dev/null >"$c/TEMP/stdout.txt" \
    2>"$c/TEMP/stderr.txt") || status=$?
}

expect_status() {
  [ "$status" = "$1" ] ||
    fail "exit status $status, expected $1; stderr: $(cat "$c/TEMP/stderr.txt")"
}

# The viewer was run on exactly this (quoted) document name.
expect_viewed() {
  [ -f "$c/TEMP/VIEWED.TXT" ] || fail "no viewer was run"
  local got
  got=$(tr -d '\r' <"$c/TEMP/VIEWED.TXT")
  [ "$got" = "\"$1\"" ] || fail "viewer got [$got], expected [\"$1\"]"
}

expect_not_viewed() {
  [ ! -e "$c/TEMP/VIEWED.TXT" ] || fail "a viewer was run: $(cat "$c/TEMP/VIEWED.TXT")"
}

# The default layout as HTML, with CR LF line ends, for the three fields of
# F1.DAT.
expect_order_html() {
  local doc=$1
  [ -f "$doc" ] || fail "no document $doc"
  grep -q $'^<html><head><title>Form results</title></head><body><h1>Form results</h1>.*\r$' "$doc" ||
    fail "not the HTML default layout: $(cat "$doc")"
  [ "$(grep -c '<tr>' "$doc")" = 3 ] || fail "not three rows: $(cat "$doc")"
  grep -q '<tr><td><strong>Form_Name</strong></td><td><cite>order</cite></td></tr>' "$doc" &&
    grep -q '<tr><td><strong>qty</strong></td><td><cite>2</cite></td></tr>' "$doc" &&
    grep -q '<tr><td><strong>item</strong></td><td><cite>red shoe</cite></td></tr>' "$doc" ||
    fail "rows differ: $(cat "$doc")"
  [ "$(grep -c $'\r$' "$doc")" = "$(wc -l <"$doc")" ] || fail "lines not ended by CR LF"
}

case $case in
data_styles)
  # JSON and CSV, standard output, a log that two runs append to (the
  # second with a new field, so the log is written anew while its lock is
  # held), and a form's own encoding through the system's code pages.
  setup
  run 'C:\TOOLS\mervale.exe' -u -j -o 'C:\TEMP\F1.JSON' 'C:\TEMP\F1.DAT'
  expect_status 0
  [ "$(cat "$c/TEMP/F1.JSON")" = '{"form":"order","fields":[{"name":"Form_Name","value":"order"},{"name":"qty","value":"2"},{"name":"item","value":"red shoe"}]}' ] ||
    fail "JSON: $(cat "$c/TEMP/F1.JSON")"
  run 'C:\TOOLS\mervale.exe' -u -c -o - 'C:\TEMP\F1.DAT'
  expect_status 0
  [ "$(cat "$c/TEMP/stdout.txt")" = "$(printf 'Form_Name,qty,item\norder,2,red shoe')" ] ||
    fail "CSV on standard output: $(cat "$c/TEMP/stdout.txt")"
  printf 'Form_Name=order&qty=3&note=%%3D1' >"$c/TEMP/F2.DAT"
  for form in F1 F2; do
    run 'C:\TOOLS\mervale.exe' -c -a 'C:\TEMP\LOG.CSV' "C:\\TEMP\\$form.DAT"
    expect_status 0
  done
  expect_not_viewed
  printf 'Form_Name,qty,item,note\r\norder,2,red shoe,\r\norder,3,,'"'"'=1\r\n' |
    cmp -s - "$c/TEMP/LOG.CSV" || fail "log: $(od -c "$c/TEMP/LOG.CSV")"
  [ "$(ls "$c/TEMP" | grep -ci log)" = 1 ] || fail "left beside the log: $(ls "$c/TEMP")"
  # "東京" in Shift_JIS.
  printf '_charset_=Shift_JIS&city=%%93%%8C%%8B%%9E' >"$c/TEMP/F3.DAT"
  run 'C:\TOOLS\mervale.exe' -u -j -o 'C:\TEMP\F3.JSON' 'C:\TEMP\F3.DAT'
  expect_status 0
  [ "$(cat "$c/TEMP/F3.JSON")" = '{"form":null,"fields":[{"name":"_charset_","value":"Shift_JIS"},{"name":"city","value":"東京"}]}' ] ||
    fail "Shift_JIS: $(cat "$c/TEMP/F3.JSON")"
  ;;
typical_run)
  # MERVALE C:\TEMP\F1.DAT with order.mvr forcing HTML.
  setup
  printf 'FORCEPAR: -h\r\nREADER: C:\\WEB\\VIEW.BAT\r\n' >"$c/TOOLS/order.mvr"
  run 'C:\TOOLS\mervale.exe' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_viewed 'C:\TOOLS\formdata.htm'
  expect_order_html "$c/TOOLS/formdata.htm"
  cmp -s "$c/TOOLS/formdata.htm" "$c/TEMP/SHOWN.DOC" ||
    fail "the viewer could not read the document"
  [ ! -s "$c/TEMP/stderr.txt" ] || fail "messages: $(cat "$c/TEMP/stderr.txt")"
  ;;
saved_output)
  # -o and -d save the document and start no viewer; -d takes the directory
  # with or without its closing backslash, and never reuses a name.
  setup
  printf 'FORCEPAR: -h\r\nREADER: C:\\WEB\\VIEW.BAT\r\n' >"$c/TOOLS/order.mvr"
  mkdir "$c/OUT"
  run 'C:\TOOLS\mervale.exe' -o 'C:\OUT\order.htm' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_not_viewed
  expect_order_html "$c/OUT/order.htm"
  run 'C:\TOOLS\mervale.exe' -d 'C:\OUT' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_order_html "$c/OUT/formAA.AAA"
  run 'C:\TOOLS\mervale.exe' -d 'C:\OUT\' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_order_html "$c/OUT/formAA.AAB"
  # A slash as the user may type it is a separator too.
  run 'C:\TOOLS\mervale.exe' -d 'C:/OUT/' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_order_html "$c/OUT/formAA.AAC"
  expect_not_viewed
  [ "$(ls "$c/OUT" | sort | tr '\n' ' ')" = 'formAA.AAA formAA.AAB formAA.AAC order.htm ' ] ||
    fail "C:\\OUT holds: $(ls "$c/OUT")"
  ;;
unsafe_form_names)
  # A form name that would reach outside the program directory is not used:
  # default.mvr's viewer shows the default layout.
  for name in '..\x' 'c:x' '../x'; do
    setup
    printf 'READER: C:\\WEB\\WRONG.BAT\r\n' >"$c/x.mvr"
    printf 'template used\r\n' >"$c/x.mvt"
    printf 'READER: C:\\WEB\\WRONG.BAT\r\n' >"$c/TOOLS/x.mvr"
    printf 'Form_Name=%s&qty=2' "$name" >"$c/TEMP/F2.DAT"
    run 'C:\TOOLS\mervale.exe' 'C:\TEMP\F2.DAT'
    expect_status 0
    expect_viewed 'C:\TOOLS\formdata.txt'
    grep -q "^Form_Name: ${name//\\/\\\\}"$'\r$' "$c/TOOLS/formdata.txt" ||
      fail "form name $name: $(cat "$c/TOOLS/formdata.txt")"
  done
  ;;
spaces_in_names)
  # The program directory, and so the document's name, holds a space and an
  # ampersand; the viewer still receives the whole name as one argument.
  # The viewer's own path holds them too, quoted in the READER line.
  setup
  dir="$c/MY TOOLS & CO"
  mkdir "$dir"
  cp "$exe" "$dir/mervale.exe"
  cp "$c/WEB/VIEW.BAT" "$dir/MY VIEWER.BAT"
  printf 'READER: "C:\\MY TOOLS & CO\\MY VIEWER.BAT"\r\n' >"$dir/default.mvr"
  run 'C:\MY TOOLS & CO\mervale.exe' -u 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_viewed 'C:\MY TOOLS & CO\formdata.txt'
  cmp -s "$dir/formdata.txt" "$c/TEMP/SHOWN.DOC" ||
    fail "the viewer could not read the document"
  grep -q '^item: red shoe$' "$dir/formdata.txt" ||
    fail "document: $(cat "$dir/formdata.txt")"
  ;;
unicode_names)
  # Names outside any ANSI code page: the program directory and the data
  # file are named in Greek.
  setup
  dir="$c/ΕΡΓΑΛΕΙΑ"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$exe" "$dir/mervale.exe"
  printf 'READER: C:\\WEB\\VIEW.BAT\r\n' >"$dir/default.mvr"
  cp "$c/TEMP/F1.DAT" "$c/TEMP/φόρμα.DAT"
  run 'C:\ΕΡΓΑΛΕΙΑ\mervale.exe' -o 'C:\TEMP\έξοδος.txt' 'C:\TEMP\φόρμα.DAT'
  expect_status 0
  [ -f "$c/TEMP/έξοδος.txt" ] || fail "no document; C:\\TEMP holds: $(ls "$c/TEMP")"
  grep -q $'^item: red shoe\r$' "$c/TEMP/έξοδος.txt" ||
    fail "document: $(cat "$c/TEMP/έξοδος.txt")"
  rm -rf "$dir"
  ;;
usage)
  setup
  run 'C:\TOOLS\mervale.exe'
  expect_status 0
  expect_not_viewed
  [ ! -s "$c/TEMP/stdout.txt" ] || fail "usage text on standard output"
  head -n 1 "$c/TEMP/stderr.txt" | grep -q '^Mervale [0-9.]* - turns web-form submissions into readable documents' ||
    fail "usage text: $(cat "$c/TEMP/stderr.txt")"
  grep -q "If -e is not specified, output extension is '.txt' or '.htm'." "$c/TEMP/stderr.txt" ||
    fail "usage text incomplete: $(cat "$c/TEMP/stderr.txt")"
  [ ! -e "$c/TOOLS/formdata.txt" ] || fail "a document was written"
  # Asked for, the version goes to standard output.
  run 'C:\TOOLS\mervale.exe' --version
  expect_status 0
  head -n 1 "$c/TEMP/stdout.txt" | grep -q $'^Mervale [0-9.]*\r$' ||
    fail "version: $(cat "$c/TEMP/stdout.txt")"
  ;;
error_document)
  # A data file that does not open is shown as the error document; so is a
  # run that names none.
  setup
  run 'C:\TOOLS\mervale.exe' -h 'C:\TEMP\MISSING.DAT'
  expect_status 0
  # The message gives the system's own reason, as one line.
  grep -q $'^Mervale: could not open data file "C:\\\\TEMP\\\\MISSING.DAT": [^\r]*[^.]\\.\r$' "$c/TEMP/stderr.txt" ||
    fail "message: $(cat "$c/TEMP/stderr.txt")"
  expect_viewed 'C:\TOOLS\formdata.htm'
  grep -q 'Error!' "$c/TOOLS/formdata.htm" &&
    grep -q 'Could not open data file.' "$c/TOOLS/formdata.htm" ||
    fail "error document: $(cat "$c/TOOLS/formdata.htm")"
  rm "$c/TEMP/VIEWED.TXT"
  # A directory does not open as a data file either.
  run 'C:\TOOLS\mervale.exe' 'C:\TEMP'
  expect_status 0
  expect_viewed 'C:\TOOLS\formdata.txt'
  grep -q 'Could not open data file.' "$c/TOOLS/formdata.txt" ||
    fail "error document: $(cat "$c/TOOLS/formdata.txt")"
  rm "$c/TEMP/VIEWED.TXT"
  run 'C:\TOOLS\mervale.exe' -x
  expect_status 0
  expect_viewed 'C:\TOOLS\formdata.txt'
  grep -q 'Data file not specified.' "$c/TOOLS/formdata.txt" ||
    fail "error document: $(cat "$c/TOOLS/formdata.txt")"
  # Standard error is a text stream: its lines end in CR LF.
  [ "$(cat "$c/TEMP/stderr.txt")" = $'Mervale: unknown parameter "-x" ignored.\r\nMervale: no data file named.\r' ] ||
    fail "message: $(cat "$c/TEMP/stderr.txt")"
  ;;
system_reader_file)
  # Reader files and templates that are not in the program directory are
  # taken from %APPDATA%\Mervale, the user's own, then from
  # %PROGRAMDATA%\Mervale, every user's. No reader file in the program
  # directory names the viewer, so the document goes to the user's
  # %LOCALAPPDATA%\Mervale.
  setup
  rm "$c/TOOLS/default.mvr"
  appdata="$(windows_value APPDATA)\\Mervale"
  local_appdata="$(windows_value LOCALAPPDATA)\\Mervale"
  programdata="$(windows_value PROGRAMDATA)\\Mervale"
  [ "$programdata" = 'C:\ProgramData\Mervale' ] || fail "PROGRAMDATA: $programdata"
  run 'C:\TOOLS\mervale.exe' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_not_viewed
  [ "$(cat "$c/TEMP/stderr.txt")" = "Mervale: no reader file found (looked for \"C:\\TOOLS\\order.mvr\", \"$appdata\\order.mvr\", \"$programdata\\order.mvr\", \"C:\\TOOLS\\default.mvr\", \"$appdata\\default.mvr\" or \"$programdata\\default.mvr\"); no document written."$'\r' ] ||
    fail "message: $(cat "$c/TEMP/stderr.txt")"
  mkdir -p "$(unix_path "$programdata")" "$(unix_path "$appdata")"
  printf 'READER: C:\\WEB\\WRONG.BAT\r\n' >"$(unix_path "$programdata")/default.mvr"
  printf 'READER: C:\\WEB\\WRONG.BAT\r\n' >"$(unix_path "$programdata")/order.mvr"
  printf 'Ordered: item\r\n' >"$(unix_path "$programdata")/order.mvt"
  printf 'READER: C:\\WEB\\VIEW.BAT\r\n' >"$(unix_path "$appdata")/order.mvr"
  run 'C:\TOOLS\mervale.exe' 'C:\TEMP\F1.DAT'
  expect_status 0
  expect_viewed "$local_appdata\\formdata.txt"
  doc=$(unix_path "$local_appdata")/formdata.txt
  [ "$(cat "$doc")" = $'Ordered: red shoe\r' ] || fail "document: $(cat "$doc")"
  [ ! -e "$c/TOOLS/formdata.txt" ] || fail "a document beside the program"
  ;;
zip_package)
  # The package unpacked into a folder of its own is a working program
  # directory: the exe runs alone, and finds its default.mvr beside it.
  setup
  rm -rf "$c/MERVALE" "$c/TEMP/zip"
  "${CPACK:-cpack}" -G ZIP --config "$(dirname "$exe")/CPackConfig.cmake" \
    -B "$c/TEMP/zip" >/dev/null
  zip=$(ls "$c"/TEMP/zip/mervale-*-win64.zip)
  (cd "$c/TEMP" && "${CMAKE:-cmake}" -E tar xf "$zip" && mv mervale-*-win64 "$c/MERVALE")
  for f in mervale.exe default.mvr README.txt LICENSE examples/order.dat \
    examples/order.mvr examples/order.mvt; do
    [ -f "$c/MERVALE/$f" ] || fail "$f not in the package: $("${CMAKE:-cmake}" -E tar tf "$zip")"
  done
  # The README is for Windows, with the line ends Notepad shows.
  readme=$c/MERVALE/README.txt
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] ||
    fail "README.txt lines not ended by CR LF"
  ! grep -qiE 'debian|apt-get|linux|~/|/usr/|\.md\b' "$readme" ||
    fail "README.txt speaks of other systems: $(grep -iE 'debian|apt-get|linux|~/|/usr/|\.md\b' "$readme")"
  grep -q 'C:\\TOOLS' "$readme" && grep -q 'msiexec /x' "$readme" ||
    fail "README.txt: $(cat "$readme")"
  grep -q $'^READER: notepad\r$' "$c/MERVALE/default.mvr" ||
    fail "default.mvr: $(cat "$c/MERVALE/default.mvr")"
  run 'C:\MERVALE\mervale.exe' -o 'C:\TEMP\order.txt' 'C:\MERVALE\examples\order.dat'
  expect_status 0
  grep -q $'^item: red shoe\r$' "$c/TEMP/order.txt" ||
    fail "document: $(cat "$c/TEMP/order.txt")"
  rm -rf "$c/MERVALE"
  ;;
msi_package)
  # The installer, built here, in a Wine prefix of an ordinary user's own
  # (nobody, when the test runs as root): installed with msiexec, used as a
  # mail program would by that user, who may not write the program's folder,
  # upgraded, and removed.
  build=$(dirname "$exe")
  src=$(cd "$(dirname "$0")/../.." && pwd)
  "${CMAKE:-cmake}" --build "$build" --target msi >/dev/null ||
    fail "the installer could not be built"
  msi=$(ls "$build"/mervale-*-x64.msi)
  # What wixl can't say, added to the database: the PATH entry, the kept
  # default.mvr (Permanent 16 + NeverOverwrite 128 + 64-bit 256), and the
  # access list of ProgramData\Mervale, which Wine does not apply.
  if command -v msiinfo >/dev/null; then
    msiinfo export "$msi" Environment | grep -q $'^Path\t=-\*PATH\t\[~\];\[INSTALLDIR\]\tProgram' ||
      fail "no PATH entry: $(msiinfo export "$msi" Environment)"
    msiinfo export "$msi" Component | grep -q $'^DefaultReader\t.*\tDATADIR\t400\t' ||
      fail "default.mvr not kept: $(msiinfo export "$msi" Component)"
    msiinfo export "$msi" MsiLockPermissionsEx |
      grep -q $'^DataFolder\tDATADIR\tCreateFolder\tD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)' ||
      fail "ProgramData\\Mervale not protected: $(msiinfo export "$msi" MsiLockPermissionsEx)"
  fi
  work=$(mktemp -d)
  chmod 755 "$work"
  cp "$msi" "$work/mervale.msi"
  # A later version, made the same way from the same files.
  sh "$src/packaging/windows/make_msi.sh" "$build/msi-stage" 99.0 \
    "$work/mervale-later.msi" >/dev/null
  mkdir "$work/home"
  user=$(id -un)
  as_user() {
    env -i HOME="$work/home" PATH=/usr/bin:/bin WINEPREFIX="$work/prefix" \
      WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES='mscoree,mshtml=' "$@"
  }
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
     id nobody >/dev/null 2>&1; then
    user=nobody
    chown -R nobody "$work"
    as_user() {
      setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i HOME="$work/home" PATH=/usr/bin:/bin WINEPREFIX="$work/prefix" \
        WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES='mscoree,mshtml=' "$@"
    }
  fi
  wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wineserver=wineserver
  trap 'as_user "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  uwine() { as_user "$wine" "$@" </dev/null 2>/dev/null; }
  uwine wineboot --init || fail "Wine could not set up a prefix for $user"
  c=$work/prefix/drive_c
  pf="$c/Program Files/Mervale"
  uwine msiexec /i 'Z:'"${work//\//\\}"'\mervale.msi' /qn || fail "msiexec /i failed"
  [ -f "$pf/mervale.exe" ] && [ -f "$pf/README.txt" ] ||
    fail "Program Files\\Mervale holds: $(ls "$pf")"
  grep -q $'^READER: notepad\r$' "$c/ProgramData/Mervale/default.mvr" ||
    fail "no default.mvr in ProgramData\\Mervale"
  uwine cmd /d /c 'echo %PATH%' | grep -q 'C:\\Program Files\\Mervale' ||
    fail "not on PATH: $(uwine cmd /d /c 'echo %PATH%')"
  [ "$(uwine uninstaller --list | grep -c '|||Mervale')" = 1 ] ||
    fail "not listed once for removal: $(uwine uninstaller --list)"

  # The program's folder is not the user's to write, as on Windows.
  chmod 555 "$pf"
  ! as_user test -w "$pf" || fail "$user may write Program Files\\Mervale"
  appdata="$(uwine cmd /d /c 'echo %APPDATA%' | tr -d '\r')\\Mervale"
  local_appdata="$(uwine cmd /d /c 'echo %LOCALAPPDATA%' | tr -d '\r')\\Mervale"
  mkdir -p "$(unix_path "$appdata")"
  put_viewers_and_data
  # The user's own order.mvr wins over every user's.
  printf 'READER: C:\\WEB\\WRONG.BAT\r\n' >"$c/ProgramData/Mervale/order.mvr"
  printf 'FORCEPAR: -h\r\nREADER: C:\\WEB\\VIEW.BAT\r\n' \
    >"$(unix_path "$appdata")/order.mvr"
  [ "$user" = nobody ] && chown -R nobody "$c/TEMP" "$c/WEB" "$c/users"
  # The typical run, mervale found through PATH.
  status=0
  (cd "$c" && as_user "$wine" cmd /d /c 'mervale C:\TEMP\F1.DAT' </dev/null \
    >"$work/stdout.txt" 2>"$work/stderr.txt") || status=$?
  [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/stderr.txt")"
  expect_viewed "$local_appdata\\formdata.htm"
  doc=$(unix_path "$local_appdata")/formdata.htm
  expect_order_html "$doc"
  cmp -s "$doc" "$c/TEMP/SHOWN.DOC" || fail "the viewer could not read the document"
  [ "$(ls "$pf")" = "$(printf 'README.txt\nmervale.exe')" ] ||
    fail "Program Files\\Mervale holds: $(ls "$pf")"

  # An upgrade replaces the program and keeps an edited default.mvr. The
  # installer runs with the rights of an administrator, who may write the
  # program's folder.
  chmod 755 "$pf"
  printf 'READER: edited\r\n' >"$c/ProgramData/Mervale/default.mvr"
  uwine msiexec /i 'Z:'"${work//\//\\}"'\mervale-later.msi' /qn ||
    fail "msiexec /i of the later version failed"
  [ "$(uwine uninstaller --list | grep -c '|||Mervale')" = 1 ] ||
    fail "after the upgrade: $(uwine uninstaller --list)"
  uwine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    grep -q 'DisplayVersion.*99\.0' || fail "the later version is not the one listed"
  [ "$(cat "$c/ProgramData/Mervale/default.mvr")" = $'READER: edited\r' ] ||
    fail "the upgrade replaced the edited default.mvr"

  # Removal takes the program and its PATH entry, and leaves the user's
  # documents and the reader files.
  uwine msiexec /x 'Z:'"${work//\//\\}"'\mervale-later.msi' /qn ||
    fail "msiexec /x failed"
  [ ! -e "$pf/mervale.exe" ] || fail "mervale.exe is still there"
  ! uwine cmd /d /c 'echo %PATH%' | grep -q 'Mervale' ||
    fail "still on PATH: $(uwine cmd /d /c 'echo %PATH%')"
  ! uwine uninstaller --list | grep -q 'Mervale' || fail "still listed"
  [ -f "$doc" ] || fail "the user's document was removed"
  [ -f "$(unix_path "$appdata")/order.mvr" ] || fail "the user's reader file was removed"
  [ "$(cat "$c/ProgramData/Mervale/default.mvr")" = $'READER: edited\r' ] ||
    fail "the removal took the edited default.mvr"
  ;;
no_interpreter)
  # A command interpreter that can't be started gives exit status 255. Wine
  # takes COMSPEC from its registry, so it is changed from inside.
  setup
  run cmd /d /c 'set COMSPEC=C:\NOWHERE\cmd.exe&& C:\TOOLS\mervale.exe C:\TEMP\F1.DAT'
  expect_status 255
  expect_not_viewed
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "ok: $case"
