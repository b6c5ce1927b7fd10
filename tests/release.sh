#!/usr/bin/env bash
# release.sh: checks what the package workflow left in BUILD (build/release):
# a clone of the same commit at another path, built later with nothing set
# in the environment, gives the same Debian package and source tarball byte
# for byte; and the tarball alone, unpacked, builds and passes its tests
# with plain CMake.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: release.sh BUILD" >&2; exit 2; }
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "release.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=wordfind_${version}_$(dpkg --print-architecture).deb
tarball=wordfind-$version.tar.gz
[ -f "$build/$deb" ] || fail "$build/$deb: not built"
[ -f "$build/$tarball" ] || fail "$build/$tarball: not built"
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
	fail "the tree has uncommitted changes, which a clone of HEAD would lack"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Another path, another time: the clone's files are newer than the first
# build's, and the commit's time is what both must take.
git clone -q "$top" "$work/elsewhere/wordfind"
(cd "$work/elsewhere/wordfind" &&
	env -u SOURCE_DATE_EPOCH cmake --workflow --preset package) \
	>"$work/clone.log" 2>&1 || { cat "$work/clone.log" >&2; fail "the clone's package workflow failed"; }
for f in "$deb" "$tarball"; do
	cmp "$build/$f" "$work/elsewhere/wordfind/build/release/$f" ||
		fail "$f differs between two builds of one commit"
done

tar -C "$work" -xzf "$build/$tarball"
[ ! -e "$work/wordfind-$version/.git" ] || fail "$tarball holds .git"
# Warnings are errors here where they are in the caller's builds.
(cd "$work/wordfind-$version" &&
	cmake -B build -DCMAKE_COMPILE_WARNING_AS_ERROR="${WORDFIND_WERROR:-OFF}" &&
	cmake --build build -j4 &&
	ctest --test-dir build -j8 --output-on-failure --no-tests=error) \
	>"$work/tarball.log" 2>&1 ||
	{ tail -n 40 "$work/tarball.log" >&2; fail "$tarball does not build and pass its tests"; }
echo "release.sh: $deb and $tarball are reproducible, and $tarball builds and passes its tests"
