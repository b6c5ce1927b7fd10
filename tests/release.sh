#!/usr/bin/env bash
# release.sh: checks the Debian package and the source tarball that the
# package workflow made (build/release/wordfind_VERSION_ARCH.deb and
# wordfind-VERSION.tar.gz): a clone of the same commit at another path,
# built later under another umask with nothing set in the environment, gives
# the same two files byte for byte; and the tarball alone, unpacked, builds
# and passes its tests with plain CMake.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: release.sh DEB TARBALL" >&2; exit 2; }
fail() { echo "release.sh: $*" >&2; exit 1; }
for f; do
	[ -f "$f" ] || fail "$f: not built"
done
build=$(cd "$(dirname "$1")" && pwd)
deb=$(basename "$1")
tarball=$(basename "$2")
[ "$(cd "$(dirname "$2")" && pwd)" = "$build" ] ||
	fail "$1 and $2 are not in one build folder"
top=$(cd "$(dirname "$0")/.." && pwd)
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
	fail "the tree has uncommitted changes, which a clone of HEAD would lack"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Another path, another time, another umask: the clone's files are newer
# than the first build's, and the commit's time is what both must take; and
# the clone is built under umask 002 (group-writable files, as for a user
# with a group of their own) where the first build was not, or else 022.
[ "$(umask)" = 0002 ] && mask=022 || mask=002
git clone -q "$top" "$work/elsewhere/wordfind"
(cd "$work/elsewhere/wordfind" && umask "$mask" &&
	env -u SOURCE_DATE_EPOCH cmake --workflow --preset package) \
	>"$work/clone.log" 2>&1 || { cat "$work/clone.log" >&2; fail "the clone's package workflow failed"; }
for f in "$deb" "$tarball"; do
	cmp "$build/$f" "$work/elsewhere/wordfind/build/release/$f" ||
		fail "$f differs between two builds of one commit (umask $(umask) and $mask)"
done

tar -C "$work" -xzf "$build/$tarball"
unpacked=$work/${tarball%.tar.gz}
[ -d "$unpacked" ] || fail "$tarball holds no folder ${tarball%.tar.gz}"
[ ! -e "$unpacked/.git" ] || fail "$tarball holds .git"
# Warnings are errors here where they are in the caller's builds. The jobs
# are CMAKE_BUILD_PARALLEL_LEVEL's and CTEST_PARALLEL_LEVEL's where they are
# set, and the processors' number where not.
(cd "$unpacked" &&
	cmake -B build -DCMAKE_COMPILE_WARNING_AS_ERROR="${WORDFIND_WERROR:-OFF}" &&
	cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
	ctest --test-dir build -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
		--output-on-failure --no-tests=error) \
	>"$work/tarball.log" 2>&1 ||
	{ tail -n 40 "$work/tarball.log" >&2; fail "$tarball does not build and pass its tests"; }
echo "release.sh: $deb and $tarball are reproducible, and $tarball builds and passes its tests"
