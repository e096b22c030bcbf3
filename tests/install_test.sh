#!/bin/sh
# Builds mervale for a scratch prefix, installs it there, and checks it as
# a system-wide install.
#   layout: the binary alone in bin/, the desktop reader file as the
#     system-wide default.mvr, listed in install_manifest.txt and kept by a
#     later install once edited; a manual and desktop entry that validate;
#     and a run by the user who installed it (root, as a rule), who may
#     write bin/, leaves nothing there: the document goes to that user's
#     ~/.cache/mervale with mode 0600.
#   user: the installed program run by an unprivileged user, as a mail
#     program runs it: the user's own reader file wins over the system-wide
#     one, the document goes to ~/.cache/mervale with mode 0600 and the
#     viewer gets that path, and a run through a symbolic link to the binary
#     finds the installed files and writes nothing beside the link. Needs
#     root to switch users (setpriv); skipped (77) where there is no user to
#     switch to.
# Usage: install_test.sh layout|user SOURCE_DIR CXX_COMPILER SANITIZE
set -eu
part=$1
src=$2
cxx=$3
sanitize=$4
fail() { echo "install test ($part): $*"; exit 1; }

user=nobody
if [ "$part" = user ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null ||
     ! id "$user" >/dev/null 2>&1; then
    echo "install test (user): no unprivileged user to switch to, skipped"
    exit 77
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The unprivileged user must reach the installed files.
chmod 755 "$work"

# The system-wide directory is compiled in from the configured prefix, so
# the build is made for the prefix it is installed to.
prefix=$work/prefix
build=$work/build
cmake -S "$src" -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DMERVALE_TESTS=OFF -DMERVALE_SANITIZE="$sanitize" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j2 >/dev/null
cmake --install "$build" >/dev/null
system_reader=$prefix/etc/mervale/default.mvr

if [ "$part" = layout ]; then
  test "$(ls "$prefix/bin")" = mervale || fail "bin/ holds $(ls "$prefix/bin")"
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

  # Run by the installing user, with a viewer that records what it got:
  # bin/ is writable, but an installed program's document is the user's
  # own, in the cache directory.
  home=$work/installer-home
  mkdir -p "$home" "$work/fake-bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "$HOME/opened"\n' \
    > "$work/fake-bin/xdg-open"
  chmod 755 "$work/fake-bin/xdg-open"
  env -i HOME="$home" PATH="$prefix/bin:$work/fake-bin:/usr/bin:/bin" \
    mervale "$prefix/share/doc/mervale/examples/order.dat" </dev/null ||
    fail "run by the installing user"
  doc=$home/.cache/mervale/formdata.txt
  test "$(cat "$home/opened")" = "$doc" || fail "xdg-open got $(cat "$home/opened")"
  grep -q '^customer: Ann Smith' "$doc" || fail "document not written"
  test "$(stat -c %a "$doc")" = 600 || fail "document mode $(stat -c %a "$doc")"
  test "$(ls "$prefix/bin")" = mervale || fail "bin/ holds $(ls "$prefix/bin")"

  # The build tree is the portable layout of the quick start: default.mvr
  # (READER: cat) beside the binary, and the document beside them too.
  (cd "$work" && env -i HOME="$home" PATH=/usr/bin:/bin \
    "$build/mervale" "$src/examples/order.dat" </dev/null >"$work/shown") ||
    fail "run from the build tree"
  grep -q '^customer: Ann Smith' "$build/formdata.txt" ||
    fail "no document beside the built binary"
  cmp -s "$build/formdata.txt" "$work/shown" || fail "cat was not shown it"
  echo "install test (layout): ok"
  exit 0
fi

# A home of the user's own, and stand-in viewers that record what they got:
# xdg-open (the installed default.mvr's viewer) and the user's own choice.
home=$work/home
mkdir -p "$home" "$work/fake-bin"
for viewer in xdg-open my-viewer; do
  cat > "$work/fake-bin/$viewer" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" > "\$HOME/$viewer.got"
SCRIPT
  chmod 755 "$work/fake-bin/$viewer"
done
chown -R "$user:$(id -gn "$user")" "$home"
data=$prefix/share/doc/mervale/examples/order.dat

# as_user COMMAND...: runs as the unprivileged user with a clean
# environment; standard error goes to $work/err.
as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i HOME="$home" PATH="$home/bin:$work/fake-bin:/usr/bin:/bin" \
    "$@" </dev/null 2>"$work/err"
}
doc=$home/.cache/mervale/formdata.txt
mode() { stat -c %a "$1"; }

# The system-wide reader file; bin/ refuses the document, which goes to the
# user's cache directory, private, and the viewer is given it there.
as_user "$prefix/bin/mervale" "$data" || fail "run: $(cat "$work/err")"
test "$(cat "$home/xdg-open.got")" = "$doc" ||
  fail "xdg-open got: $(cat "$home/xdg-open.got")"
grep -q '^customer: Ann Smith' "$doc" || fail "document not written"
test "$(mode "$doc")" = 600 || fail "document mode $(mode "$doc")"
test "$(mode "$home/.cache/mervale")" = 700 ||
  fail "cache directory mode $(mode "$home/.cache/mervale")"
test "$(stat -c %U "$doc")" = "$user" || fail "document not the user's"
test "$(ls "$prefix/bin")" = mervale || fail "bin/ holds $(ls "$prefix/bin")"

# The user's own default.mvr wins over the system-wide one.
as_user mkdir -p "$home/.config/mervale"
printf 'READER: my-viewer\nFORCEPAR: -h\n' > "$home/.config/mervale/default.mvr"
rm -f "$home/xdg-open.got"
as_user "$prefix/bin/mervale" "$data" || fail "run: $(cat "$work/err")"
test "$(cat "$home/my-viewer.got")" = "$home/.cache/mervale/formdata.htm" ||
  fail "my-viewer got: $(cat "$home/my-viewer.got")"
test ! -e "$home/xdg-open.got" || fail "the system-wide viewer was started"
test "$(mode "$home/.cache/mervale/formdata.htm")" = 600 ||
  fail "document mode $(mode "$home/.cache/mervale/formdata.htm")"
rm "$home/.config/mervale/default.mvr"

# Started through a symbolic link in ~/bin, by name through PATH: the
# installed reader file is found, and so is a template beside the real file.
# ~/bin is the program directory now, and the user's to write, but holds no
# reader file: the document still goes to the cache directory.
as_user mkdir "$home/bin"
as_user ln -s "$prefix/bin/mervale" "$home/bin/mervale"
cp "$src/examples/order.mvt" "$prefix/bin/order.mvt"
as_user mervale "$data" || fail "run through a link: $(cat "$work/err")"
test "$(cat "$home/xdg-open.got")" = "$doc" ||
  fail "through a link, xdg-open got: $(cat "$home/xdg-open.got")"
grep -q '^Order from Ann Smith' "$doc" ||
  fail "through a link, the template beside the real file was not used"
test "$(ls "$home/bin")" = mervale || fail "~/bin holds $(ls "$home/bin")"
rm "$prefix/bin/order.mvt"

# A cache directory that is a symbolic link is refused.
rm -rf "$home/.cache/mervale"
as_user mkdir "$home/elsewhere"
as_user ln -s "$home/elsewhere" "$home/.cache/mervale"
status=0
as_user "$prefix/bin/mervale" "$data" || status=$?
test "$status" -eq 255 || fail "a linked cache directory: status $status"
grep -qF "could not write output file \"$doc\"" "$work/err" ||
  fail "a linked cache directory: $(cat "$work/err")"
test -z "$(ls "$home/elsewhere")" || fail "written through the link"
echo "install test (user): ok"
