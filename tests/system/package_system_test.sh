#!/bin/bash
# The Debian package as a user gets it: built from the tree the suite built
# (scripts/package --from), checked by lintian, desktop-file-validate and
# appstreamcli, its Depends free of what only the tests drive, then
# installed into a fresh minimal bookworm root file system (mmdebstrap
# --variant=apt), where package_root_check.sh runs the installed program.
#
#   package_system_test.sh SOURCE_DIR BUILD_DIR VERSION [TESTS_PROGRAM]
set -euo pipefail
src=$1
build=$2
version=$3
tests_program=${4:-}
started=$SECONDS

work=$(mktemp -d /tmp/marlovent-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

MARLOVENT_DEB_DIR=$work/dist "$src/scripts/package" --from "$build"
debs=("$work"/dist/marlovent_*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not the program's ($version)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/metainfo/com.marlovent.app.metainfo.xml |
  grep -q "<release version=\"$version\"" || fail "the AppStream releases do not start with $version"

# Nothing the tests alone drive is a dependency.
relations=$(dpkg-deb -f "$deb" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' | tr ',|' '\n\n' |
  sed 's/(.*//; s/:any//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
test_only=$(sed 's/#.*//' "$src/scripts/deps/test.txt" | awk 'NF {print $1}' | sort -u)
clash=$(comm -12 <(echo "$relations") <(echo "$test_only"))
[[ -z $clash ]] || fail "Depends names what only the tests need: $clash"
echo "package test: built and checked in $((SECONDS - started)) s: $(basename "$deb")"

# The next version of the same package, for the real install.
dpkg-deb -R "$deb" "$work/next"
next_version=$version.1
sed -i "s/^Version: .*/Version: $next_version/" "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next" "$work/marlovent_${next_version}_next.deb" >/dev/null

mode=root
[[ $(id -u) -eq 0 ]] || mode=unshare
copy=("$deb" "$work/marlovent_${next_version}_next.deb" "$src/tests/system/package_root_check.sh")
[[ -n $tests_program ]] && copy+=("$tests_program")
root_tests=
[[ -n $tests_program ]] && root_tests=/tmp/$(basename "$tests_program")
mmdebstrap --variant=apt --mode="$mode" --quiet \
  --customize-hook="copy-in ${copy[*]} /tmp" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")" \
  --customize-hook="chroot \"\$1\" bash /tmp/package_root_check.sh /tmp/marlovent_${next_version}_next.deb $root_tests" \
  bookworm /dev/null \
  "deb http://deb.debian.org/debian bookworm main" \
  "deb http://deb.debian.org/debian bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main"
echo "package test: passed in $((SECONDS - started)) s"
