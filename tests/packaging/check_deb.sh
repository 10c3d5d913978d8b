#!/usr/bin/env bash
# The Debian package of the native build, made by cpack and unpacked with dpkg-deb into a
# root of its own: exactly the files a user gets, csvpanel there finds its module there and
# lists an example, and lintian finds no error. cmake --install gives the same files.
#   check_deb.sh BUILD_DIR SOURCE_DIR VERSION CPACK
set -euo pipefail
build=$(cd "$1" && pwd) source=$2 version=$3 cpack=$4
scratch=$(mktemp -d "$build/check-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

files='bin/csvpanel
lib/csvlist/csvlist.so
share/bash-completion/completions/csvpanel
share/doc/csvpanel/changelog.gz
share/doc/csvpanel/copyright
share/man/man1/csvpanel.1.gz'

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$scratch/out/csvpanel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$scratch/out")"

listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort)
[ "$listed" = "$files" ] || fail "the package holds
$listed
instead of
$files"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "no dependencies worked out"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
want="csvpanel $version
module: $root/usr/lib/csvlist/csvlist.so"
got=$("$root/usr/bin/csvpanel" --version)
[ "$got" = "$want" ] || fail "csvpanel --version printed
$got
instead of
$want"
out=$("$root/usr/bin/csvpanel" ls "$source/examples/installer.csv" bin)
grep -q '^  setup\.exe  *900  *\[5E1F0C3A\] installer$' <<<"$out" || fail "ls printed
$out"
for binary in usr/bin/csvpanel usr/lib/csvlist/csvlist.so; do
  file "$root/$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done

# The man page as man reads it, without a warning.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
  "$root/usr/share/man/man1/csvpanel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"

# lintian: its tags are printed, an error fails.
status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
[ $status -eq 0 ] || fail "lintian reports errors"

cmake --install "$build" --component csvpanel --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$files" ] || fail "cmake --install gives
$installed"
echo "csvpanel_${version}: $(wc -l <<<"$files") files, csvpanel --version and ls work from the package"
