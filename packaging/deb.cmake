# conversor_VERSION_ARCH.deb, a native Debian package as lintian wants it: the
# copyright file in Debian's machine-readable format in place of LICENSE, the
# changelog as changelog.gz, dependencies computed by dpkg-shlibdeps.
list(APPEND CPACK_GENERATOR DEB)

set(CONVERSOR_MAINTAINER "The conversor authors <conversor@example.org>" CACHE STRING
    "Maintainer field of the Debian package: who publishes it, with a mail address")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONVERSOR_MAINTAINER}")
conversor_release_file(deb deb)
set(CPACK_DEBIAN_FILE_NAME ${deb})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended
# description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A console program, in Spanish, that asks for a whole number in decimal, from
-2147483648 to 2147483647, and shows it in binary, octal or hexadecimal. A
menu offers the three conversions and comes back after each result.
.
It is meant for people learning number bases, and for a quick conversion at
a terminal; it also reads its answers from a prepared file or a pipe.")

# The staged files of the .deb and the .tar.gz, mended before they are packed.
configure_file(staged-files.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/staged-files.cmake @ONLY)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/staged-files.cmake)

# A cross-built package is for its compiler's Debian architecture (see
# CMakeLists.txt). dpkg-shlibdeps finds the program's libc.so.6 in Debian's
# cross C library (libc6-ARCH-cross), whose shlibs name the package
# arch-qualified: libc6:ARCH, which dpkg reads as libc6 in a package of that
# architecture.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${conversor_deb_architecture})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${CONVERSOR_CROSS_TRIPLE}/lib)
endif()
