#!/usr/bin/env bash
# deb.sh: checks a built wordfind Debian package: its control fields, its
# contents, and the program and manual page installed from it into a scratch
# root, on a short dialogue.
set -euo pipefail

deb=${1:?usage: deb.sh wordfind_VERSION_ARCH.deb}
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
# CPack does not).
paths() { dpkg-deb --contents "$deb" | awk '$6 != "./" { print $6 }' | sort; }
diff -u - <(paths) <<'LIST' || fail "unexpected contents"
./usr/
./usr/bin/
./usr/bin/wordfind
./usr/share/
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/wordfind.1
LIST

root=$(mktemp -d)
expected=$(mktemp)
trap 'rm -rf "$root" "$expected"' EXIT
dpkg-deb --extract "$deb" "$root"
printf '%s' 'five, four, three, two, one, 
What word would you like to find?Found it!: three

What word would you like to find?Sorry, not found

What word would you like to find?
' >"$expected"
printf 'three Five' | "$root/usr/bin/wordfind" | cmp - "$expected" ||
	fail "the installed program's dialogue differs"

warnings=$(groff -man -ww -z "$root/usr/share/man/man1/wordfind.1" 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"
echo "deb.sh: $deb is sound"
