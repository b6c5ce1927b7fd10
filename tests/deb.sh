#!/usr/bin/env bash
# deb.sh: checks a built wordfind Debian package: its control fields, its
# contents, lintian's verdict, and what it installs into a scratch root: the
# program, by the end-to-end tests (DIALOGUE_TEST, the dialogue_test program
# of a build with tests, drives the program that WORDFIND_PROGRAM names), the
# manual page, the changelog and the copyright file.
set -euo pipefail

[ $# -eq 2 ] ||
	{ echo "usage: deb.sh wordfind_VERSION_ARCH.deb DIALOGUE_TEST" >&2; exit 2; }
deb=$1
dialogue_test=$2
fail() { echo "deb.sh: $*" >&2; exit 1; }

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = wordfind ] || fail "wrong Package field"
[ -n "$(field Maintainer)" ] || fail "no Maintainer field"
[ -n "$(field Description)" ] || fail "no Description field"
for dep in libc6 libstdc++6; do
	field Depends | tr , '\n' | awk '{ print $1 }' | grep -Fxq "$dep" ||
		fail "Depends lacks $dep"
done

# Every path in the package, the root directory aside (dpkg-deb -b lists it,
# CPack does not): the plain install's files (packaging/installed) under
# usr/, the manual page and NEWS in their Debian forms, the copyright file
# and lintian's overrides, and every folder above them.
paths() { dpkg-deb --contents "$deb" | awk '$6 != "./" { print $6 }' | sort; }
expected() {
	{
		grep -v '^#' "$(dirname "$0")/../packaging/installed" |
			sed -e 's|\.1$|.1.gz|' -e 's|/NEWS$|/changelog.gz|'
		echo share/doc/wordfind/copyright
		echo share/lintian/overrides/wordfind
	} | awk '{ p = "./usr/" $0; print p
		while (match(p, /[^\/]+\/?$/) && RSTART > 3) {
			p = substr(p, 1, RSTART - 1); print p } }' | sort -u
}
diff -u <(expected) <(paths) || fail "unexpected contents"

# Debian's checker has nothing to say, not even at its info level.
command -v lintian >/dev/null || fail "lintian is not installed"
findings=$(lintian -I --fail-on error,warning,info "$deb") &&
	[ -z "$findings" ] || fail "lintian: ${findings:-failed}"

root=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$root" "$log"' EXIT
dpkg-deb --extract "$deb" "$root"
# Under a limit a hundred times a normal run of a few seconds: each of the
# suite's waits is bounded, but a program that stalls in every case would
# take many of them.
WORDFIND_PROGRAM=$root/usr/bin/wordfind timeout 300 "$dialogue_test" >"$log" 2>&1 ||
	{ grep -E '^\[  FAILED  \]|Failure|Expected|Which is|  Actual' "$log" >&2 || true
		fail "the installed program fails the end-to-end tests"; }

command -v groff >/dev/null || fail "groff is not installed"
warnings=$(zcat "$root/usr/share/man/man1/wordfind.1.gz" |
	groff -man -ww -z 2>&1) || fail "manual page: cannot be read"
[ -z "$warnings" ] || fail "manual page: $warnings"

doc=$root/usr/share/doc/wordfind
# gzip -n leaves the header's flags and time stamp zero: no name or time
# makes two builds of the same text differ. lintian checks the -9.
for gz in "$root/usr/share/man/man1/wordfind.1.gz" "$doc/changelog.gz"; do
	[ "$(od -An -tx1 -j3 -N5 "$gz")" = " 00 00 00 00 00" ] ||
		fail "${gz#"$root"}: has a name or a time stamp"
done

# The changelog's latest entry is the package's version.
version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$version" = "$(field Version)" ] ||
	fail "changelog: the latest entry is $version, not $(field Version)"

# The copyright file is LICENSE in Debian's machine-readable format: the same
# holders, and the same terms as the text of its Expat licence.
head -n 1 "$doc/copyright" | grep -Fqx \
	'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
	fail "copyright: not in the machine-readable format"
# The holders, one to a line, then the terms, from LICENSE's copyright lines
# and what follows the empty line after them.
licence() {
	awk 'sub(/^Copyright \(c\) /, "") { print; holders = 1; next }
		holders && !terms && $0 == "" { terms = 1; next }
		terms' "$(dirname "$0")/../LICENSE"
}
# The same from the copyright file's Copyright field, its continuation lines
# and the licence text under License: Expat.
shipped() {
	awk '/^[^ ]/ { field = $1 }
		field == "Copyright:" { sub(/^(Copyright:)? /, ""); print }
		field == "License:" && /^ / { sub(/^ /, ""); print ($0 == "." ? "" : $0) }' \
		"$doc/copyright"
}
diff -u <(licence) <(shipped) || fail "copyright: differs from LICENSE"
echo "deb.sh: $deb is sound"
