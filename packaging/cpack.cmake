# cpack.cmake: read by CPack before it makes each package. Where the caller
# sets no SOURCE_DATE_EPOCH, it is the time of the commit built, so that
# every build of one commit gives the same archive: in a git checkout, the
# commit's time, and in an unpacked source tarball, that of NEWS, which the
# tarball gives the commit's time.
include(${CMAKE_CURRENT_LIST_DIR}/git.cmake)

# CPack's own source package would take the build folders too: the source
# tarball is the dist target's.
if(CPACK_INSTALLED_DIRECTORIES)
	message(FATAL_ERROR "The source tarball is made by the dist target: "
		"cmake --workflow --preset package, or cmake --build BUILD --target dist")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	wordfind_git(${CPACK_WORDFIND_SOURCE_DIR} git)
	if(git)
		execute_process(COMMAND ${git} -C ${CPACK_WORDFIND_SOURCE_DIR}
				log -1 --format=%ct
			OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
			COMMAND_ERROR_IS_FATAL ANY)
	else()
		file(TIMESTAMP ${CPACK_WORDFIND_SOURCE_DIR}/NEWS epoch %s UTC)
	endif()
	set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
