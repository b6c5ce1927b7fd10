# peer.awk: the dialogue as a user might write it in awk instead, with the
# same flushes: a line end flushed at once, and the prompt before each read.
BEGIN {
	FS = "[ \t\v\f\r]+"
	prompt = "What word would you like to find?"
	split("five four three two one", w, " ")
	for (i in w)
		held[w[i]]
	printf "five, four, three, two, one, \n"; fflush()
	printf "%s", prompt; fflush()
}
{
	# A regular expression as FS leaves empty fields at the line's ends.
	for (i = 1; i <= NF; i++) {
		if ($i == "")
			continue
		if ($i in held)
			printf "Found it!: %s\n", $i
		else
			printf "Sorry, not found\n"
		fflush()
		printf "\n"; fflush()
		printf "%s", prompt; fflush()
	}
}
END { printf "\n"; fflush() }
