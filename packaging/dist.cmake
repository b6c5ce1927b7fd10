# dist.cmake: writes OUTPUT, the source tarball: the tree of the commit
# checked out in SOURCE, under the folder PREFIX, as git archive lays it
# out (each file's time the commit's) and gzip -9n compresses it (no name
# or time in its header), so that one commit always gives the same bytes.
# Where there is no commit to take, it says why and writes nothing. Other
# versions' tarballs beside OUTPUT, named NAME-*.tar.gz, are removed.
#
#   cmake -DSOURCE=DIR -DNAME=NAME -DPREFIX=NAME-VERSION -DOUTPUT=FILE -P dist.cmake
include(${CMAKE_CURRENT_LIST_DIR}/git.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stale.cmake)

wordfind_git(${SOURCE} git)
if(NOT git)
	message("dist: no source tarball: ${WORDFIND_GIT_WHY}")
	return()
endif()
execute_process(COMMAND ${git} -C ${SOURCE} status --porcelain
		--untracked-files=no
	OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
	message("dist: the tree has uncommitted changes, which ${OUTPUT} leaves out")
endif()
find_program(GZIP gzip REQUIRED)
# The settings that would change the files' modes or line ends are fixed,
# so that no one's git configuration changes the bytes.
execute_process(
	COMMAND ${git} -C ${SOURCE} -c tar.umask=0022 -c core.autocrlf=false
		archive --format=tar --prefix=${PREFIX}/ HEAD
	COMMAND ${GZIP} -9n
	OUTPUT_FILE ${OUTPUT}.part
	COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUTPUT}.part ${OUTPUT})
get_filename_component(dir ${OUTPUT} DIRECTORY)
wordfind_remove_stale(${dir}/${NAME}-*.tar.gz ${OUTPUT})
message("dist: ${OUTPUT}")
