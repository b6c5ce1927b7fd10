#!/bin/sh
# examples.sh: runs each piped example of the manual page as a formatter
# renders it, with the built program first on PATH, and fails unless the
# example prints exactly the lines the page shows under it.
#
#   examples.sh BINDIR PAGE FORMATTER [ARG...]
set -eu

[ $# -ge 3 ] || { echo "usage: examples.sh BINDIR PAGE FORMATTER [ARG...]" >&2; exit 2; }
bin=$1 page=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Bold and italics come as overstrikes; the examples are set in neither.
bs=$(printf '\b')
"$@" "$page" | sed "s/.$bs//g" >"$dir/page"

# An example is a line "$ printf ... | wordfind ...", and what it prints is
# the lines under it that are indented as deep.
awk -v dir="$dir" '
	n && index($0, indent) == 1 { print substr($0, length(indent) + 1) > out; next }
	{ n && close(out); n = 0 }
	/^ *\$ printf .*\| *wordfind/ {
		match($0, /^ */)
		indent = substr($0, 1, RLENGTH)
		n = ++count
		print substr($0, RLENGTH + 3) > (dir "/cmd." n)
		close(dir "/cmd." n)
		out = dir "/out." n
		printf "" > out
	}
	END { print count + 0 > (dir "/count") }
' "$dir/page"

count=$(cat "$dir/count")
[ "$count" -gt 0 ] || { echo "examples.sh: no piped example in $page" >&2; exit 1; }
i=1
status=0
while [ "$i" -le "$count" ]; do
	cmd=$(cat "$dir/cmd.$i")
	if ! PATH="$bin:$PATH" sh -c "$cmd" >"$dir/got.$i"; then
		printf 'examples.sh: $ %s failed\n' "$cmd" >&2
		status=1
	elif ! cmp -s "$dir/out.$i" "$dir/got.$i"; then
		printf 'examples.sh: $ %s prints otherwise than the page shows:\n' \
			"$cmd" >&2
		diff -u "$dir/out.$i" "$dir/got.$i" >&2 || true
		status=1
	fi
	i=$((i + 1))
done
exit "$status"
