# stale.cmake: wordfind_remove_stale(GLOB KEEP) removes the files that GLOB
# matches but KEEP, other versions' package or tarball beside the one just
# made, so that a build folder holds one of each and a command that names
# them by a glob takes the right one.
function(wordfind_remove_stale glob keep)
	file(GLOB stale ${glob})
	list(REMOVE_ITEM stale ${keep})
	if(stale)
		message(STATUS "Removing the older ${stale}")
		file(REMOVE ${stale})
	endif()
endfunction()
