# aarch64-linux-gnu.cmake: builds for arm64 with Debian's multiarch cross
# compiler (g++-aarch64-linux-gnu) and the archive's arm64 packages, such
# as libgtest-dev:arm64, and runs what it builds under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 packages keep their libraries and CMake package files in
# /usr/lib/aarch64-linux-gnu, beside the build machine's: with this as the
# library architecture, the searches look there and not in the build
# machine's folder, so that an arm64 GoogleTest is found, or none. Headers
# are shared between the architectures, in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The cross toolchain's own root, for libraries and headers of its C
# library; the build machine's /usr is searched too (mode BOTH), for the
# arm64 folders above. Programs that the build runs are the build
# machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# ctest runs the arm64 test programs, and lists their cases, under the
# emulator; the build writes the same command into a script, emulator, for
# the programs run outside ctest. Under -L, an emulated program finds each
# file in the cross toolchain's root where it is there, and at the build
# machine's path where not; the root's lib holds the arm64 dynamic loader
# and the libraries that the programs are linked against. Where Debian's
# own arm64 libraries are installed as well (libc6:arm64), the loader
# would take their C library from /lib/aarch64-linux-gnu, which it
# searches before the root's lib and which the build machine's ld.so cache
# names: one of another build than the loader, under which the first
# thread that a program starts hangs. LD_LIBRARY_PATH, searched before
# both, keeps every library to the toolchain's. Without qemu-user, the
# cross build has no tests.
find_program(WORDFIND_QEMU qemu-aarch64)
if(WORDFIND_QEMU)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${WORDFIND_QEMU}
		-L /usr/aarch64-linux-gnu
		-E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
endif()
