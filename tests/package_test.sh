#!/bin/sh
# Builds the Debian package from a Release build for /usr, has lintian check
# it, checks what the package holds, and runs the program from the unpacked
# package through both of its mailcap lines, with a recording stand-in for
# xdg-open on PATH so that no real viewer opens.
# Usage: package_test.sh SOURCE_DIR CXX_COMPILER
# Exits 77 (skipped) where the Debian packaging tools are missing.
set -eu
src=$1
cxx=$2
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-architecture lintian readelf nm \
  file; do
  command -v "$tool" >/dev/null ||
    { echo "package test: $tool not found, skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*"; exit 1; }

build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DMERVALE_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j2 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

set -- "$build"/*.deb
test $# -eq 1 || fail "expected one package, got: $*"
deb=$1
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
test "$(basename "$deb")" = "mervale_${version}_${arch}.deb" ||
  fail "package named $(basename "$deb")"
test "$arch" = "$(dpkg-architecture -qDEB_HOST_ARCH)" || fail "arch $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' ||
  fail "no computed dependencies: $(dpkg-deb -f "$deb" Depends)"

# No error and no warning; informational and pedantic tags are shown for
# the record.
lintian --fail-on error,warning --display-info --pedantic "$deb" ||
  fail "lintian found errors or warnings"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/control"

test "$(ls "$tree/usr/bin")" = mervale || fail "usr/bin holds $(ls "$tree/usr/bin")"
test ! -e "$tree/usr/local" || fail "files under usr/local"
cmp "$src/examples/desktop.mvr" "$tree/etc/mervale/default.mvr" ||
  fail "etc/mervale/default.mvr is not the desktop reader file"
test "$(cat "$work/control/conffiles")" = /etc/mervale/default.mvr ||
  fail "conffiles: $(cat "$work/control/conffiles")"
test -f "$tree/usr/share/doc/mervale/copyright" || fail "no copyright file"
gzip -t "$tree/usr/share/doc/mervale/changelog.Debian.gz" ||
  fail "no changelog.Debian.gz"
gzip -t "$tree/usr/share/man/man1/mervale.1.gz" || fail "no compressed manual"

# The binary: stripped, and hardened. lintian reports missing RELRO and PIE
# as warnings, but a missing BIND_NOW only as information, and fortification
# is judged by a tag overridden for this package: check those two here.
bin=$tree/usr/bin/mervale
file "$bin" | grep -q ', stripped' || fail "not stripped: $(file "$bin")"
readelf -d "$bin" | grep -q 'FLAGS.*BIND_NOW' || fail "not linked with -z now"
readelf -lW "$bin" | grep -q GNU_RELRO || fail "no RELRO segment"
readelf -hW "$bin" | grep -q 'DYN (Position-Independent' || fail "not PIE"
nm -D "$bin" | grep -q '__[a-z_]*_chk@' || fail "no fortified calls"
nm -D "$bin" | grep -q '__stack_chk_fail' || fail "no stack protector"

# The mailcap entry update-mime reads is the example mailcap's pair of lines.
entry=$tree/usr/lib/mime/packages/mervale
grep -v '^#' "$src/examples/mailcap" | cmp - "$entry" ||
  fail "mime entry differs from examples/mailcap"

# The program looks for its system-wide reader files in /etc/mervale.
# (Searched as bytes: the compiler may place other constant data right
# against the string, with no NUL between.)
grep -aqF /etc/mervale "$bin" ||
  fail "/etc/mervale not built in"
! grep -aqF /usr/etc/mervale "$bin" ||
  fail "the reader files are looked for in /usr/etc, not /etc"

# Run the unpacked program as mail programs do, through the mailcap lines,
# as root and as an ordinary user. Not installed, it can't find the
# package's reader file in /etc/mervale; the unpacked etc/ stands in as the
# user's configuration directory. Either way the reader file is not in the
# program directory, so the document goes to the user's ~/.cache/mervale,
# and nothing is written beside the binary, not even by root.
chmod 755 "$work"
fake=$work/fake-bin
mkdir "$fake"
cat > "$fake/xdg-open" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$HOME/opened"
SCRIPT
chmod 755 "$fake/xdg-open"
data=$tree/usr/share/doc/mervale/examples/order.dat
user=nobody
run_line() {  # run_line HOME COMMAND-WITH-%s
  home=$1
  XDG_CONFIG_HOME=$tree/etc PATH=$tree/usr/bin:$fake:/usr/bin:/bin \
    HOME=$home sh -c "$(printf '%s' "$2" | sed "s|%s|'$data'|")" </dev/null
}
as_user() {  # as_user COMMAND...: as the ordinary user, its own HOME
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "$@"
}
inline=$(awk -F'; ' '$3 == "copiousoutput" { print $2 }' "$entry")
view=$(awk -F'; ' 'NF == 2 { print $2 }' "$entry")

mkdir "$work/root-home"
run_line "$work/root-home" "$inline" > "$work/inline.txt"
grep -qx 'customer: Ann Smith' "$work/inline.txt" ||
  fail "inline view: $(cat "$work/inline.txt")"
grep -qx 'item: red shoe' "$work/inline.txt" || fail "inline view: no LF lines"
test ! -e "$work/root-home/opened" || fail "inline view started a viewer"

# check_view HOME: the viewer was given the private document in HOME.
check_view() {
  doc=$1/.cache/mervale/formdata.txt
  test "$(cat "$1/opened")" = "$doc" || fail "viewer got $(cat "$1/opened")"
  grep -q '^customer: Ann Smith' "$doc" || fail "document: $(cat "$doc")"
  test "$(stat -c %a "$doc")" = 600 || fail "document mode $(stat -c %a "$doc")"
  test "$(stat -c %a "$1/.cache/mervale")" = 700 ||
    fail "cache directory mode $(stat -c %a "$1/.cache/mervale")"
  test "$(ls "$tree/usr/bin")" = mervale ||
    fail "usr/bin holds $(ls "$tree/usr/bin")"
}
run_line "$work/root-home" "$view"
check_view "$work/root-home"

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
   id "$user" >/dev/null 2>&1; then
  mkdir "$work/user-home"
  chown "$user:$(id -gn "$user")" "$work/user-home"
  # The unpacked tree is root's, as an installed one would be.
  XDG_CONFIG_HOME=$tree/etc PATH=$tree/usr/bin:$fake:/usr/bin:/bin \
    HOME=$work/user-home as_user \
    sh -c "$(printf '%s' "$view" | sed "s|%s|'$data'|")" </dev/null ||
    fail "run as $user"
  check_view "$work/user-home"
  test "$(stat -c %U "$work/user-home/.cache/mervale/formdata.txt")" = "$user" ||
    fail "the document is not $user's"
else
  echo "package test: no ordinary user to switch to; run as $(id -un) only"
fi
echo "package test: ok"
