# deb-built.cmake: run by CPack once it has made each package, before it
# copies the package to its output folder. For a Debian package, it gives
# every ar member the mode 0644 in its header, as dpkg-deb does: CPack writes
# the members (debian-binary, control.tar.gz, data.tar.gz) as files first
# and takes each header's mode from its file, which the packager's umask
# made (0664 under umask 002), so that the package's bytes would depend on
# it. It also removes the package's other versions from the output folder,
# so that the folder holds the one just made.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
	return()
endif()
find_program(DD dd REQUIRED)
set(mode ${CPACK_TOPLEVEL_DIRECTORY}/ar-mode)
file(WRITE ${mode} "100644  ")

# An ar archive is "!<arch>\n" and then its members, each a 60-byte header
# (name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n") and its
# bytes, padded to an even length.
foreach(deb ${CPACK_PACKAGE_FILES})
	file(READ ${deb} magic LIMIT 8)
	if(NOT magic STREQUAL "!<arch>\n")
		message(FATAL_ERROR "${deb}: not an ar archive")
	endif()
	file(SIZE ${deb} end)
	set(at 8)
	while(at LESS end)
		file(READ ${deb} header OFFSET ${at} LIMIT 60)
		string(SUBSTRING "${header}" 48 10 size)
		string(SUBSTRING "${header}" 58 2 fmag)
		string(STRIP "${size}" size)
		if(NOT fmag STREQUAL "`\n" OR NOT size MATCHES "^[0-9]+$")
			message(FATAL_ERROR "${deb}: no ar header at byte ${at}")
		endif()
		math(EXPR field "${at} + 40")
		execute_process(COMMAND ${DD} of=${deb} bs=1 seek=${field} count=8
				conv=notrunc
			INPUT_FILE ${mode} ERROR_VARIABLE log RESULT_VARIABLE status)
		if(NOT status EQUAL 0)
			message(FATAL_ERROR "${deb}: cannot set a member's mode: ${log}")
		endif()
		math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
	endwhile()
endforeach()
file(REMOVE ${mode})

include(${CMAKE_CURRENT_LIST_DIR}/stale.cmake)
foreach(deb ${CPACK_PACKAGE_FILES})
	get_filename_component(name ${deb} NAME)
	wordfind_remove_stale(
		${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_NAME}_*.deb
		${CPACK_OUTPUT_FILE_PREFIX}/${name})
endforeach()
