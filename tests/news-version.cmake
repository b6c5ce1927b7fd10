# news-version.cmake: fails unless the latest entry of NEWS, a Debian
# changelog, is that of VERSION.
#
#   cmake -DNEWS=FILE -DVERSION=X.Y.Z -P news-version.cmake
file(STRINGS ${NEWS} first LIMIT_COUNT 1)
if(NOT first MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
	message(FATAL_ERROR "${NEWS}: the first line is no changelog entry's: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
	message(FATAL_ERROR "${NEWS}: the latest entry is ${CMAKE_MATCH_1}, "
		"but the project's version is ${VERSION}")
endif()
