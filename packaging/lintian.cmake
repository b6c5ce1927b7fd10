# lintian.cmake: run by CPack as it lays out the package, adds lintian's
# overrides for the package, which a plain install has no use for.
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian/wordfind
	DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
	PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
