#!/bin/sh
# Builds mervale for a scratch prefix, installs it there and checks what
# the install leaves: the binary alone in bin/, the desktop reader file as
# the system-wide default.mvr, listed in install_manifest.txt and kept by a
# later install once edited; and a manual and desktop entry that validate.
# Usage: install_test.sh SOURCE_DIR CXX_COMPILER SANITIZE
set -eu
src=$1
cxx=$2
sanitize=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*"; exit 1; }

# The system-wide directory is compiled in from the configured prefix, so
# the build is made for the prefix it is installed to.
prefix=$work/prefix
build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DMERVALE_TESTS=OFF -DMERVALE_SANITIZE="$sanitize" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j2 >/dev/null
cmake --install "$build" >/dev/null

test "$(ls "$prefix/bin")" = mervale || fail "bin/ holds $(ls "$prefix/bin")"
system_reader=$prefix/etc/mervale/default.mvr
cmp "$src/examples/desktop.mvr" "$system_reader" ||
  fail "etc/mervale/default.mvr is not the desktop reader file"
grep -qxF "$system_reader" "$build/install_manifest.txt" ||
  fail "default.mvr not in install_manifest.txt"

# The administrator's edit survives the next install.
printf 'READER: edited-viewer\n' > "$system_reader"
cmake --install "$build" >/dev/null
grep -qx 'READER: edited-viewer' "$system_reader" ||
  fail "an installed default.mvr was replaced"
grep -qxF "$system_reader" "$build/install_manifest.txt" ||
  fail "a kept default.mvr is missing from install_manifest.txt"
cp "$src/examples/desktop.mvr" "$system_reader"

# The manual renders without warnings; the desktop entry validates.
page=$prefix/share/man/man1/mervale.1
warnings=$(groff -ww -man -z "$page" 2>&1)
test -z "$warnings" || fail "$warnings"
if command -v mandoc >/dev/null; then mandoc -T lint "$page"; fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/mervale.desktop"
fi
echo "install test: ok"
