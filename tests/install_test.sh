#!/bin/sh
# Installs into a temporary prefix and runs the installed mervale on the
# installed example through the installed default.mvr, with a recording
# stand-in for xdg-open on PATH so that no real viewer opens.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fake=$prefix/fake-bin
mkdir "$fake"
cat > "$fake/xdg-open" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/opened"
SCRIPT
chmod +x "$fake/xdg-open"

PATH=$fake:/usr/bin:/bin "$prefix/bin/mervale" \
  "$prefix/share/doc/mervale/examples/order.dat" </dev/null
test "$(cat "$fake/opened")" = "$prefix/bin/formdata.txt" ||
  { echo "viewer got: $(cat "$fake/opened")"; exit 1; }
grep -q '^customer: Ann Smith' "$prefix/bin/formdata.txt" ||
  { echo "document not written"; exit 1; }

# Found through PATH as a bare name, it finds the same files.
rm "$prefix/bin/formdata.txt"
(cd / && PATH=$prefix/bin:$fake:/usr/bin:/bin mervale -u \
  "$prefix/share/doc/mervale/examples/order.dat" </dev/null)
grep -q '^item: red shoe$' "$prefix/bin/formdata.txt" ||
  { echo "bare name: document not written"; exit 1; }

# The manual renders without warnings.
page=$prefix/share/man/man1/mervale.1
warnings=$(groff -ww -man -z "$page" 2>&1)
test -z "$warnings" || { echo "$warnings"; exit 1; }
if command -v mandoc >/dev/null; then mandoc -T lint "$page"; fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/mervale.desktop"
fi
echo "install test: ok"
