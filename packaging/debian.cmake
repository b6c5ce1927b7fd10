# debian.cmake: run by CPack once it has installed the program into the
# package's folder, and before it packs that: makes the plain install what a
# Debian package ships. The manual page is gzipped, NEWS (a Debian changelog
# already) becomes changelog.gz, the copyright file is made from LICENSE in
# Debian's machine-readable format, and lintian's overrides are added.
# Other generators' packages keep the plain install.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
	return()
endif()
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(man ${usr}/share/man/man1)
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})
set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ) # 0644
find_program(GZIP gzip REQUIRED)

# gzip -9 as Debian's policy asks, and -n to keep the file's name and time
# out of the header, so that the same text always gives the same bytes.
function(wordfind_gzip from to)
	execute_process(COMMAND ${GZIP} -9n -c ${from} OUTPUT_FILE ${to}
		COMMAND_ERROR_IS_FATAL ANY)
	file(CHMOD ${to} PERMISSIONS ${mode})
	file(REMOVE ${from})
endfunction()
wordfind_gzip(${man}/${CPACK_PACKAGE_NAME}.1 ${man}/${CPACK_PACKAGE_NAME}.1.gz)
wordfind_gzip(${doc}/NEWS ${doc}/changelog.gz)

# The copyright file: LICENSE's holders, one to a line, and the terms below
# them as the Expat (MIT) licence's text, each line indented by one space
# and an empty line written " .".
file(READ ${CPACK_WORDFIND_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES
	"^MIT License\n\n((Copyright \\(c\\) [^\n]+\n)+)\n(.+)$")
	message(FATAL_ERROR
		"LICENSE: not the MIT licence, its copyright lines, then its terms")
endif()
set(terms "${CMAKE_MATCH_3}")
string(REPLACE "Copyright (c) " "" holders "${CMAKE_MATCH_1}")
string(STRIP "${holders}" holders)
string(REPLACE "\n" "\n " holders "${holders}")
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${doc}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
 ${terms}
")
file(CHMOD ${doc}/copyright PERMISSIONS ${mode})

file(COPY ${CMAKE_CURRENT_LIST_DIR}/lintian/${CPACK_PACKAGE_NAME}
	DESTINATION ${usr}/share/lintian/overrides FILE_PERMISSIONS ${mode})

# Every folder is 0755, as Debian's are: the install makes them as the
# packager's umask lets it, and 077 would make them 0700.
file(GLOB_RECURSE tree LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
file(CHMOD ${tree} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
	OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
