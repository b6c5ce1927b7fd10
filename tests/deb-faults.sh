#!/usr/bin/env bash
# deb-faults.sh: checks that deb.sh can fail. It must accept the built
# package, and the same package unpacked and packed again unchanged, and
# reject it packed again with a file it does not expect, and without its
# manual page, each for its contents, and with a program whose answer
# differs by one byte, for its dialogue.
set -euo pipefail

[ $# -eq 2 ] || {
	echo "usage: deb-faults.sh wordfind_VERSION_ARCH.deb DIALOGUE_TEST" >&2
	exit 2
}
deb=$1
dialogue_test=$2
here=$(dirname "$0")
fail() { echo "deb-faults.sh: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log

# deb.sh's output goes to the log, shown only when its verdict is wrong.
accepts() { # PACKAGE WHAT
	bash "$here/deb.sh" "$1" "$dialogue_test" >"$log" 2>&1 ||
		{ cat "$log" >&2; fail "deb.sh rejects $2"; }
}
rejects() { # PACKAGE WHAT REASON
	if bash "$here/deb.sh" "$1" "$dialogue_test" >"$log" 2>&1; then
		cat "$log" >&2
		fail "deb.sh accepts $2"
	fi
	grep -Fqx "deb.sh: $3" "$log" ||
		{ cat "$log" >&2; fail "deb.sh rejects $2, but not for its $3"; }
}

# Unpacks the package, runs COMMAND in its tree, and packs it as NAME.deb
# with the files' checksums made again.
repack() { # NAME COMMAND...
	local name=$1
	shift
	rm -rf "$work/tree"
	dpkg-deb --raw-extract "$deb" "$work/tree"
	(cd "$work/tree" && "$@" &&
		find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
	dpkg-deb --root-owner-group --build "$work/tree" "$work/$name.deb" >/dev/null
}

accepts "$deb" "the package as built"
repack same true
accepts "$work/same.deb" "the package packed again unchanged"
repack stray cp usr/bin/wordfind usr/bin/wordfind.orig
rejects "$work/stray.deb" "a package with a stray file" "unexpected contents"
repack noman find usr/share/man -name 'wordfind.1*' -delete
rejects "$work/noman.deb" "a package without its manual page" \
	"unexpected contents"
repack answer perl -pi -e 's/Sorry, not found/Sorry, not fount/' usr/bin/wordfind
rejects "$work/answer.deb" "a package whose program answers otherwise" \
	"the installed program fails the end-to-end tests"
echo "deb-faults.sh: deb.sh accepts $deb and rejects its three planted faults"
