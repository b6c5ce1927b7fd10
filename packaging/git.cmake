# git.cmake: wordfind_git(SOURCE VAR) sets VAR to the git program where
# SOURCE is the top of a git checkout, and to "" where git is missing or
# SOURCE is not one (an unpacked source tarball, or a folder of some other
# checkout), saying which in WORDFIND_GIT_WHY.
function(wordfind_git source var)
	set(${var} "" PARENT_SCOPE)
	find_program(WORDFIND_GIT git)
	if(NOT WORDFIND_GIT)
		set(WORDFIND_GIT_WHY "git is not installed" PARENT_SCOPE)
		return()
	endif()
	execute_process(COMMAND ${WORDFIND_GIT} -C ${source}
			rev-parse --show-toplevel
		RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET
		OUTPUT_STRIP_TRAILING_WHITESPACE)
	file(REAL_PATH ${source} source)
	if(NOT status EQUAL 0 OR NOT top STREQUAL source)
		set(WORDFIND_GIT_WHY "${source} is not a git checkout" PARENT_SCOPE)
		return()
	endif()
	set(${var} ${WORDFIND_GIT} PARENT_SCOPE)
endfunction()
